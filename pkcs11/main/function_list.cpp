// SPDX-License-Identifier: Apache-2.0
// The v2.40 function list. Functions the module does not implement yet
// answer CKR_FUNCTION_NOT_SUPPORTED, as the standard allows.
#include <p11-kit/pkcs11.h>

namespace {

// Builds the table through which applications reach the module, and hands out its address.
// Functions without an implementation get a stub that Unsupported generates from the standard's
// pointer type, so each stub has exactly the signature its place needs. The table is filled by
// position: swapping two entries of the same signature, such as C_SignInit and C_VerifyInit, would
// still compile.
template <typename Function>
struct Unsupported;

// Takes the argument types out of a function pointer type such as CK_C_Digest.
template <typename... Args>
struct Unsupported<CK_RV (*)(Args...)> {
  // Static, so that its address is a plain function pointer. The arguments are ignored, and
  // outputs stay untouched.
  static CK_RV Call(Args...) { return CKR_FUNCTION_NOT_SUPPORTED; }
};

// In the order of the standard's CK_FUNCTION_LIST.
CK_FUNCTION_LIST g_functions = {
    {2, 40},
    C_Initialize,
    C_Finalize,
    C_GetInfo,
    C_GetFunctionList,
    C_GetSlotList,
    C_GetSlotInfo,
    C_GetTokenInfo,
    C_GetMechanismList,
    C_GetMechanismInfo,
    C_InitToken,
    C_InitPIN,
    C_SetPIN,
    C_OpenSession,
    C_CloseSession,
    C_CloseAllSessions,
    C_GetSessionInfo,
    Unsupported<CK_C_GetOperationState>::Call,
    Unsupported<CK_C_SetOperationState>::Call,
    C_Login,
    C_Logout,
    C_CreateObject,
    Unsupported<CK_C_CopyObject>::Call,
    C_DestroyObject,
    C_GetObjectSize,
    C_GetAttributeValue,
    C_SetAttributeValue,
    C_FindObjectsInit,
    C_FindObjects,
    C_FindObjectsFinal,
    C_EncryptInit,
    C_Encrypt,
    Unsupported<CK_C_EncryptUpdate>::Call,
    Unsupported<CK_C_EncryptFinal>::Call,
    C_DecryptInit,
    C_Decrypt,
    Unsupported<CK_C_DecryptUpdate>::Call,
    Unsupported<CK_C_DecryptFinal>::Call,
    Unsupported<CK_C_DigestInit>::Call,
    Unsupported<CK_C_Digest>::Call,
    Unsupported<CK_C_DigestUpdate>::Call,
    Unsupported<CK_C_DigestKey>::Call,
    Unsupported<CK_C_DigestFinal>::Call,
    C_SignInit,
    C_Sign,
    C_SignUpdate,
    C_SignFinal,
    Unsupported<CK_C_SignRecoverInit>::Call,
    Unsupported<CK_C_SignRecover>::Call,
    C_VerifyInit,
    C_Verify,
    C_VerifyUpdate,
    C_VerifyFinal,
    Unsupported<CK_C_VerifyRecoverInit>::Call,
    Unsupported<CK_C_VerifyRecover>::Call,
    Unsupported<CK_C_DigestEncryptUpdate>::Call,
    Unsupported<CK_C_DecryptDigestUpdate>::Call,
    Unsupported<CK_C_SignEncryptUpdate>::Call,
    Unsupported<CK_C_DecryptVerifyUpdate>::Call,
    Unsupported<CK_C_GenerateKey>::Call,
    C_GenerateKeyPair,
    Unsupported<CK_C_WrapKey>::Call,
    Unsupported<CK_C_UnwrapKey>::Call,
    Unsupported<CK_C_DeriveKey>::Call,
    C_SeedRandom,
    C_GenerateRandom,
    Unsupported<CK_C_GetFunctionStatus>::Call,
    Unsupported<CK_C_CancelFunction>::Call,
    C_WaitForSlotEvent,
};

}  // namespace

// Needs no initialised module, since applications call it to find C_Initialize in the first place.
// Each caller gets the same static table, which it must not free.
extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  *list = &g_functions;
  return CKR_OK;
}
