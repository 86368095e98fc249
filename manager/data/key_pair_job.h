// SPDX-License-Identifier: Apache-2.0
// A key pair made on the token and named as peers name one: without a chosen ID, both
// halves get the SHA-1 of the public key (RFC 5280's key identifier, the one `openssl x509`
// writes as subjectKeyIdentifier = hash), so a certificate issued for it matches by ID.
#pragma once

#include <vector>

#include <openssl/evp.h>

#include "token/key_operations.h"

namespace tokra {

// The SHA-1 of the DER RSAPublicKey (the subjectPublicKey bit string); empty on failure.
std::vector<unsigned char> PublicKeyIdentifier(const EVP_PKEY& key);

enum class KeyPairStep { kNone, kGenerate, kReadPublicKey, kSetId };

struct KeyPairOutcome {
  KeyPairStep failed = KeyPairStep::kNone;
  CK_RV rv = CKR_OK;
  KeyPairHandles handles;
  std::vector<CK_BYTE> id;  // the ID both halves carry
};

// Generates the pair; with an empty request ID, reads the public key back and sets both
// halves' CKA_ID to its identifier. A pair whose ID cannot be set stays on the token.
KeyPairOutcome MakeKeyPair(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const KeyPairRequest& request);

}  // namespace tokra
