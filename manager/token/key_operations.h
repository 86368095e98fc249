// SPDX-License-Identifier: Apache-2.0
// A token's mechanisms, RSA key pair generation and signing: PKCS#11 calls alone, no windows,
// so that a worker thread may run them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace tokra {

// More mechanisms than any token has; a longer list counts as a module fault.
inline constexpr CK_ULONG kMaxMechanismCount = 1024;
// The longest signature taken: a 16384-bit RSA key's.
inline constexpr CK_ULONG kMaxSignatureLength = 2048;

struct TokenMechanism {
  CK_MECHANISM_TYPE type;
  bool infoRead;  // C_GetMechanismInfo answered; `info` is zero otherwise
  CK_MECHANISM_INFO info;
};

// The slot's mechanisms in the module's order, each with its information. CKR_GENERAL_ERROR
// without a module or when the module's counts are unusable.
CK_RV ReadMechanisms(CK_FUNCTION_LIST_PTR p11, CK_SLOT_ID slot, std::vector<TokenMechanism>& mechanisms);

struct KeyPairRequest {
  CK_ULONG bits = 2048;
  std::string label;        // both keys'; empty leaves CKA_LABEL out
  std::vector<CK_BYTE> id;  // both keys'; empty leaves CKA_ID out
};

struct KeyPairHandles {
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
};

// An RSA key pair on the token (exponent 65537): a public key that verifies and encrypts,
// a private, sensitive key that signs and decrypts. The session must be read-write and
// logged in as the user.
CK_RV GenerateRsaKeyPair(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const KeyPairRequest& request,
                         KeyPairHandles& handles);

// Signs `data` with the key: C_SignInit, the length query, then C_Sign. CKR_GENERAL_ERROR
// when the module answers a length beyond kMaxSignatureLength or beyond the buffer it got.
CK_RV Sign(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const CK_MECHANISM& mechanism,
           std::span<const CK_BYTE> data, std::vector<CK_BYTE>& signature);

}  // namespace tokra
