// SPDX-License-Identifier: Apache-2.0
// The standard functions the module implements: each hands its arguments to
// the module and keeps every exception on this side of the C interface.
#include <p11-kit/pkcs11.h>

#include "module/module_call.h"

using tkrvx::Enter;
using tkrvx::Guarded;
using tkrvx::Module;

extern "C" {

// Passes the general, slot, session and PIN functions of the standard to the module. C_Initialize
// and C_Finalize go through Guarded to static functions of Module, because they begin and end the
// module's life and cannot be handed an instance. The others go through Enter, which supplies the
// Module they work on, so C_Initialize has to come first.
CK_RV C_Initialize(CK_VOID_PTR args) {
  return Guarded([&] { return Module::Initialize(args); });
}

CK_RV C_Finalize(CK_VOID_PTR reserved) {
  return Guarded([&] { return Module::Finalize(reserved); });
}

CK_RV C_GetInfo(CK_INFO_PTR info) {
  return Enter([&](Module& module) { return module.GetInfo(info); });
}

// By the standard, a null list asks only for the number of slots, which the caller uses to size
// its array for a second call; C_GetMechanismList works the same way.
CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  return Enter([&](Module& module) { return module.GetSlotList(tokenPresent, list, count); });
}

CK_RV C_GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
  return Enter([&](Module& module) { return module.GetSlotInfo(slot, info); });
}

CK_RV C_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  return Enter([&](Module& module) { return module.GetTokenInfo(slot, info); });
}

CK_RV C_GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  return Enter([&](Module& module) { return module.GetMechanismList(slot, list, count); });
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
  return Enter([&](Module& module) { return module.GetMechanismInfo(slot, type, info); });
}

CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved) {
  return Enter([&](Module& module) { return module.WaitForSlotEvent(flags, slot, reserved); });
}

// The application pointer and the notify callback are dropped here, so the module never sees them
// and cannot call back through them.
CK_RV C_OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR /*application*/, CK_NOTIFY /*notify*/,
                    CK_SESSION_HANDLE_PTR session) {
  return Enter([&](Module& module) { return module.OpenSession(slot, flags, session); });
}

CK_RV C_CloseSession(CK_SESSION_HANDLE session) {
  return Enter([&](Module& module) { return module.CloseSession(session); });
}

CK_RV C_CloseAllSessions(CK_SLOT_ID slot) {
  return Enter([&](Module& module) { return module.CloseAllSessions(slot); });
}

CK_RV C_GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) {
  return Enter([&](Module& module) { return module.GetSessionInfo(session, info); });
}

// PINs come with a length and need no terminator. By the standard, a login holds for all of the
// application's sessions with that token, not just this one.
CK_RV C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen) {
  return Enter([&](Module& module) { return module.Login(session, user, pin, pinLen); });
}

CK_RV C_Logout(CK_SESSION_HANDLE session) {
  return Enter([&](Module& module) { return module.Logout(session); });
}

CK_RV C_SetPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLen, CK_UTF8CHAR_PTR newPin,
               CK_ULONG newLen) {
  return Enter([&](Module& module) { return module.SetPin(session, oldPin, oldLen, newPin, newLen); });
}

CK_RV C_InitPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen) {
  return Enter([&](Module& module) { return module.InitPin(session, pin, pinLen); });
}

// Takes a slot, not a session, as the standard forbids open sessions on a token being initialised.
// The label has no length argument: it is 32 bytes, padded with blanks and not terminated.
CK_RV C_InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR soPin, CK_ULONG soPinLen, CK_UTF8CHAR_PTR label) {
  return Enter([&](Module& module) { return module.InitToken(slot, soPin, soPinLen, label); });
}

}  // extern "C"
