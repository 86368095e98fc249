// SPDX-License-Identifier: Apache-2.0
// Signatures the token makes for the host (certificate requests, key self-tests) and their
// checks by OpenSSL: the signature schemes, and the sign callback that reaches the token.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <openssl/evp.h>
#include <p11-kit/pkcs11.h>

namespace tokra {

// SHA-256 with RSA, PKCS #1 v1.5 or PSS (MGF1 with SHA-256, a salt as long as the hash).
enum class SignatureScheme { kSha256Pkcs1, kSha256Pss };
inline constexpr CK_ULONG kPssSaltLength = 32;

// Signs the data on the token with the mechanism, as C_SignInit and C_Sign do (the token
// layer's Sign with a session and a key bound in).
using SignCallback = std::function<CK_RV(const CK_MECHANISM& mechanism, std::span<const unsigned char> data,
                                         std::vector<unsigned char>& signature)>;

// Calls `sign` with the scheme's hashing mechanism: CKM_SHA256_RSA_PKCS, or
// CKM_SHA256_RSA_PKCS_PSS with its parameters.
CK_RV SignWithScheme(const SignCallback& sign, SignatureScheme scheme, std::span<const unsigned char> data,
                     std::vector<unsigned char>& signature);

using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// A verification context for the scheme with the key; null when the key is no RSA key.
EvpMdCtxPtr SchemeVerifier(EVP_PKEY& key, SignatureScheme scheme);

// Whether the signature of `data` is the key's under the scheme.
bool VerifySignature(EVP_PKEY& key, SignatureScheme scheme, std::span<const unsigned char> data,
                     std::span<const unsigned char> signature);

}  // namespace tokra
