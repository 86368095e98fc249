// SPDX-License-Identifier: Apache-2.0
// The digests the RSA mechanisms use: their PKCS#11 names, their MGF1 names
// and the DER prefix that makes a DigestInfo of a hash value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <openssl/evp.h>
#include <p11-kit/pkcs11.h>

namespace tkrvx {

struct HashAlgorithm {
  CK_MECHANISM_TYPE mechanism;  // CKM_SHA_1, CKM_SHA256, ...
  CK_RSA_PKCS_MGF_TYPE mgf;     // CKG_MGF1_SHA1, ...
  const EVP_MD* (*md)();
  size_t size;                                // of the hash value, in bytes
  std::span<const uint8_t> digestInfoPrefix;  // DigestInfo up to the hash value
};

// Null for a digest the module does not offer.
const HashAlgorithm* FindHash(CK_MECHANISM_TYPE mechanism);
const HashAlgorithm* FindMgfHash(CK_RSA_PKCS_MGF_TYPE mgf);

}  // namespace tkrvx
