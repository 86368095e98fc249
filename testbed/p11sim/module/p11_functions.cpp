// SPDX-License-Identifier: Apache-2.0
// The standard PKCS#11 entry points. Each one forwards to the token engine;
// of the cryptographic operations the token offers key pair generation and signing.
#include "module/entry_points.h"
#include "module/guarded_call.h"

namespace p11sim {

namespace {

CK_RV Initialize(CK_VOID_PTR args) {
  return Guarded(
      "C_Initialize", [&](Module& m) { return m.Initialize(args); }, false);
}

// The reserved pointer goes on to Module unchecked, unlike in WaitForSlotEvent, so any rule about
// it being null belongs in Module::Finalize.
CK_RV Finalize(CK_VOID_PTR reserved) {
  return Guarded("C_Finalize", [&](Module& m) { return m.Finalize(reserved); });
}

CK_RV GetInfo(CK_INFO_PTR info) {
  return Guarded("C_GetInfo", [&](Module& m) { return m.GetInfo(info); });
}

// Runs without Guarded and without a Module, because PKCS#11 lets an application fetch the
// function table before C_Initialize. The caller receives the address of the shared static table,
// not a copy, and must not free it.
CK_RV GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = StandardFunctions();
  return CKR_OK;
}

// A null list is not refused here. In PKCS#11 that is how a caller asks for the number of slots
// before allocating, so telling a size query from a real read is left to Module.
CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  return Guarded("C_GetSlotList", [&](Module& m) { return m.GetSlotList(tokenPresent, list, count); });
}

CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
  return Guarded("C_GetSlotInfo", [&](Module& m) { return m.GetSlotInfo(slot, info); });
}

CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  return Guarded("C_GetTokenInfo", [&](Module& m) { return m.GetTokenInfo(slot, info); });
}

// Uses the same two-call convention as GetSlotList: list may be null while count receives the
// number of entries, so both pointers pass through untouched.
CK_RV GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  return Guarded("C_GetMechanismList", [&](Module& m) { return m.GetMechanismList(slot, list, count); });
}

CK_RV GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
  return Guarded("C_GetMechanismInfo", [&](Module& m) { return m.GetMechanismInfo(slot, type, info); });
}

// The label has no length argument because the standard fixes it at 32 blank-padded bytes without
// a terminator. It must not be handled as a C string, whereas the PIN comes with an explicit
// length.
CK_RV InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen, CK_UTF8CHAR_PTR label) {
  return Guarded("C_InitToken", [&](Module& m) { return m.InitToken(slot, pin, pinLen, label); });
}

CK_RV InitPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen) {
  return Guarded("C_InitPIN", [&](Module& m) { return m.InitPIN(session, pin, pinLen); });
}

CK_RV SetPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLen, CK_UTF8CHAR_PTR newPin,
             CK_ULONG newLen) {
  return Guarded("C_SetPIN", [&](Module& m) { return m.SetPIN(session, oldPin, oldLen, newPin, newLen); });
}

// The application pointer and the notify callback are left unnamed and dropped, so Module never
// learns of them and cannot call back through this route. Only the slot, the flags and the place
// for the new handle are passed on.
CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session) {
  return Guarded("C_OpenSession", [&](Module& m) { return m.OpenSession(slot, flags, session); });
}

CK_RV CloseSession(CK_SESSION_HANDLE session) {
  return Guarded("C_CloseSession", [&](Module& m) { return m.CloseSession(session); });
}

CK_RV CloseAllSessions(CK_SLOT_ID slot) {
  return Guarded("C_CloseAllSessions", [&](Module& m) { return m.CloseAllSessions(slot); });
}

CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) {
  return Guarded("C_GetSessionInfo", [&](Module& m) { return m.GetSessionInfo(session, info); });
}

CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen) {
  return Guarded("C_Login", [&](Module& m) { return m.Login(session, user, pin, pinLen); });
}

CK_RV Logout(CK_SESSION_HANDLE session) {
  return Guarded("C_Logout", [&](Module& m) { return m.Logout(session); });
}

// On the way in, attributes is the caller's array and count its number of entries, not its size in
// bytes. The new handle comes back through object.
CK_RV CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                   CK_OBJECT_HANDLE_PTR object) {
  return Guarded("C_CreateObject", [&](Module& m) { return m.CreateObject(session, attributes, count, object); });
}

CK_RV DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  return Guarded("C_DestroyObject", [&](Module& m) { return m.DestroyObject(session, object); });
}

CK_RV GetObjectSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG_PTR size) {
  return Guarded("C_GetObjectSize", [&](Module& m) { return m.GetObjectSize(session, object, size); });
}

// Attributes is both input and output: the caller names the types, and the standard has the
// lengths written back into the same array. The pointer must therefore reach Module itself, not a
// copy of the array.
CK_RV GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                        CK_ULONG count) {
  return Guarded("C_GetAttributeValue",
                 [&](Module& m) { return m.GetAttributeValue(session, object, attributes, count); });
}

CK_RV SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                        CK_ULONG count) {
  return Guarded("C_SetAttributeValue",
                 [&](Module& m) { return m.SetAttributeValue(session, object, attributes, count); });
}

// Starts a search that belongs to the session. The standard order is FindObjectsInit, then
// FindObjects as often as needed, then FindObjectsFinal; these wrappers keep no search state, so
// that order can only be enforced behind Module.
CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  return Guarded("C_FindObjectsInit", [&](Module& m) { return m.FindObjectsInit(session, attributes, count); });
}

// The capacity of objects is maxCount, while count receives how many handles were written. By the
// standard, a result of zero handles tells the caller that the search is exhausted.
CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR count) {
  return Guarded("C_FindObjects", [&](Module& m) { return m.FindObjects(session, objects, maxCount, count); });
}

CK_RV FindObjectsFinal(CK_SESSION_HANDLE session) {
  return Guarded("C_FindObjectsFinal", [&](Module& m) { return m.FindObjectsFinal(session); });
}

CK_RV GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicTemplate,
                      CK_ULONG publicCount, CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                      CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) {
  return Guarded("C_GenerateKeyPair", [&](Module& m) {
    return m.GenerateKeyPair(session, mechanism, publicTemplate, publicCount, privateTemplate, privateCount, publicKey,
                             privateKey);
  });
}

CK_RV SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  return Guarded("C_SignInit", [&](Module& m) { return m.SignInit(session, mechanism, key); });
}

CK_RV Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLen, CK_BYTE_PTR signature,
           CK_ULONG_PTR signatureLen) {
  return Guarded("C_Sign", [&](Module& m) { return m.Sign(session, data, dataLen, signature, signatureLen); });
}

CK_RV WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved) {
  // PKCS#11 reserves this pointer and requires it to be null. The test comes before Guarded, so a
  // bad argument is answered the same way whatever state the module is in, and Module's method
  // needs no such parameter.
  if (reserved) return CKR_ARGUMENTS_BAD;
  return Guarded("C_WaitForSlotEvent", [&](Module& m) { return m.WaitForSlotEvent(flags, slot); });
}

// Serves the two legacy calls C_GetFunctionStatus and C_CancelFunction, for which the standard
// prescribes this fixed answer in a library without parallel functions.
CK_RV NotParallel(CK_SESSION_HANDLE) { return CKR_FUNCTION_NOT_PARALLEL; }

// One template stands in for every unsupported entry, whatever its signature. Assigning it to a
// table member makes the compiler deduce Args from that member's pointer type: for C_DigestKey,
// Args becomes a session handle and an object handle. The arguments are ignored, so output buffers
// and lengths stay untouched.
template <typename... Args>
CK_RV NotSupported(Args...) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_FUNCTION_LIST MakeFunctionList() {
  CK_FUNCTION_LIST list{};
  list.version = {2, 11};
  list.C_Initialize = Initialize;
  list.C_Finalize = Finalize;
  list.C_GetInfo = GetInfo;
  list.C_GetFunctionList = GetFunctionList;
  list.C_GetSlotList = GetSlotList;
  list.C_GetSlotInfo = GetSlotInfo;
  list.C_GetTokenInfo = GetTokenInfo;
  list.C_GetMechanismList = GetMechanismList;
  list.C_GetMechanismInfo = GetMechanismInfo;
  list.C_InitToken = InitToken;
  list.C_InitPIN = InitPIN;
  list.C_SetPIN = SetPIN;
  list.C_OpenSession = OpenSession;
  list.C_CloseSession = CloseSession;
  list.C_CloseAllSessions = CloseAllSessions;
  list.C_GetSessionInfo = GetSessionInfo;
  list.C_GetOperationState = NotSupported;
  list.C_SetOperationState = NotSupported;
  list.C_Login = Login;
  list.C_Logout = Logout;
  list.C_CreateObject = CreateObject;
  list.C_CopyObject = NotSupported;
  list.C_DestroyObject = DestroyObject;
  list.C_GetObjectSize = GetObjectSize;
  list.C_GetAttributeValue = GetAttributeValue;
  list.C_SetAttributeValue = SetAttributeValue;
  list.C_FindObjectsInit = FindObjectsInit;
  list.C_FindObjects = FindObjects;
  list.C_FindObjectsFinal = FindObjectsFinal;
  list.C_EncryptInit = NotSupported;
  list.C_Encrypt = NotSupported;
  list.C_EncryptUpdate = NotSupported;
  list.C_EncryptFinal = NotSupported;
  list.C_DecryptInit = NotSupported;
  list.C_Decrypt = NotSupported;
  list.C_DecryptUpdate = NotSupported;
  list.C_DecryptFinal = NotSupported;
  list.C_DigestInit = NotSupported;
  list.C_Digest = NotSupported;
  list.C_DigestUpdate = NotSupported;
  list.C_DigestKey = NotSupported;
  list.C_DigestFinal = NotSupported;
  list.C_SignInit = SignInit;
  list.C_Sign = Sign;
  list.C_SignUpdate = NotSupported;
  list.C_SignFinal = NotSupported;
  list.C_SignRecoverInit = NotSupported;
  list.C_SignRecover = NotSupported;
  list.C_VerifyInit = NotSupported;
  list.C_Verify = NotSupported;
  list.C_VerifyUpdate = NotSupported;
  list.C_VerifyFinal = NotSupported;
  list.C_VerifyRecoverInit = NotSupported;
  list.C_VerifyRecover = NotSupported;
  list.C_DigestEncryptUpdate = NotSupported;
  list.C_DecryptDigestUpdate = NotSupported;
  list.C_SignEncryptUpdate = NotSupported;
  list.C_DecryptVerifyUpdate = NotSupported;
  list.C_GenerateKey = NotSupported;
  list.C_GenerateKeyPair = GenerateKeyPair;
  list.C_WrapKey = NotSupported;
  list.C_UnwrapKey = NotSupported;
  list.C_DeriveKey = NotSupported;
  list.C_SeedRandom = NotSupported;
  list.C_GenerateRandom = NotSupported;
  list.C_GetFunctionStatus = NotParallel;
  list.C_CancelFunction = NotParallel;
  list.C_WaitForSlotEvent = WaitForSlotEvent;
  return list;
}

}  // namespace

CK_FUNCTION_LIST* StandardFunctions() {
  // Built on the first call, and C++ makes that initialisation thread-safe. Later calls return the
  // same address, so the pointer an application keeps stays valid while the module is loaded. The
  // table is writable, and a change made through the pointer would be seen by every holder.
  static CK_FUNCTION_LIST list = MakeFunctionList();
  return &list;
}

}  // namespace p11sim
