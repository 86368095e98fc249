// SPDX-License-Identifier: Apache-2.0
// The standard's cryptographic functions the module implements: signatures,
// verification, encryption, decryption, key pair generation and random
// numbers.
#include <p11-kit/pkcs11.h>

#include "module/module_call.h"

using tkrvx::Enter;
using tkrvx::Module;
using tkrvx::OperationKind;

extern "C" {

// Passes signing, verification, encryption, decryption, key pair and random number calls to the
// Module method that does the work, with Enter supplying the module. The four Init functions share
// CryptoInit and differ only in the OperationKind they pass. An Init has to come before the data
// calls of its kind on the same session. Signing and verification then take either the one-call
// form or updates closed by a Final.
CK_RV C_SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  return Enter([&](Module& module) { return module.CryptoInit(OperationKind::kSign, session, mechanism, key); });
}

// By the standard, a null signature asks only for the length, and the operation stays active for
// the real call.
CK_RV C_Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG len, CK_BYTE_PTR signature,
             CK_ULONG_PTR signatureLen) {
  return Enter([&](Module& module) { return module.Sign(session, data, len, signature, signatureLen); });
}

// Has no output: the signature of all parts together comes from C_SignFinal.
CK_RV C_SignUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG len) {
  return Enter([&](Module& module) { return module.SignUpdate(session, part, len); });
}

CK_RV C_SignFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLen) {
  return Enter([&](Module& module) { return module.SignFinal(session, signature, signatureLen); });
}

CK_RV C_VerifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  return Enter([&](Module& module) { return module.CryptoInit(OperationKind::kVerify, session, mechanism, key); });
}

// The signature is input here and its length is passed by value, so there is no size query as in
// C_Sign.
CK_RV C_Verify(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG len, CK_BYTE_PTR signature,
               CK_ULONG signatureLen) {
  return Enter([&](Module& module) { return module.Verify(session, data, len, signature, signatureLen); });
}

CK_RV C_VerifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG len) {
  return Enter([&](Module& module) { return module.VerifyUpdate(session, part, len); });
}

// Checks the signature against the data given to the earlier C_VerifyUpdate calls.
CK_RV C_VerifyFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signatureLen) {
  return Enter([&](Module& module) { return module.VerifyFinal(session, signature, signatureLen); });
}

CK_RV C_EncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  return Enter([&](Module& module) { return module.CryptoInit(OperationKind::kEncrypt, session, mechanism, key); });
}

// Takes all data in one call; the function list answers the multi-part encryption functions as
// unsupported, and those of decryption too.
CK_RV C_Encrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG len, CK_BYTE_PTR encrypted,
                CK_ULONG_PTR encryptedLen) {
  return Enter([&](Module& module) { return module.Encrypt(session, data, len, encrypted, encryptedLen); });
}

CK_RV C_DecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  return Enter([&](Module& module) { return module.CryptoInit(OperationKind::kDecrypt, session, mechanism, key); });
}

CK_RV C_Decrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted, CK_ULONG len, CK_BYTE_PTR data,
                CK_ULONG_PTR dataLen) {
  return Enter([&](Module& module) { return module.Decrypt(session, encrypted, len, data, dataLen); });
}

// Each half of the pair has its own template and count, and its own place for the new handle.
CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicTemplate,
                        CK_ULONG publicCount, CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                        CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) {
  return Enter([&](Module& module) {
    return module.GenerateKeyPair(session, mechanism, publicTemplate, publicCount, privateTemplate, privateCount,
                                  publicKey, privateKey);
  });
}

CK_RV C_SeedRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG len) {
  return Enter([&](Module& module) { return module.SeedRandom(session, seed, len); });
}

// There is no output for a shorter count, so success has to mean that all len bytes were filled.
CK_RV C_GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG len) {
  return Enter([&](Module& module) { return module.GenerateRandom(session, data, len); });
}

}  // extern "C"
