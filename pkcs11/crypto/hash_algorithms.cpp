// SPDX-License-Identifier: Apache-2.0
// The digest table. The DigestInfo prefixes are the DER encodings of
// AlgorithmIdentifier (with NULL parameters) and the OCTET STRING header of
// the hash, as PKCS #1 lists them.
#include "crypto/hash_algorithms.h"

#include <array>

namespace tkrvx {

namespace {

constexpr uint8_t kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                   0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
// The SHA-2 prefixes differ only in the length bytes and the last OID byte.
constexpr uint8_t kSha224Prefix[] = {0x30, 0x2D, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x04, 0x05, 0x00, 0x04, 0x1C};
constexpr uint8_t kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
constexpr uint8_t kSha384Prefix[] = {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
constexpr uint8_t kSha512Prefix[] = {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

const std::array<HashAlgorithm, 5> kHashes = {{
    {CKM_SHA_1, CKG_MGF1_SHA1, EVP_sha1, 20, kSha1Prefix},
    {CKM_SHA224, CKG_MGF1_SHA224, EVP_sha224, 28, kSha224Prefix},
    {CKM_SHA256, CKG_MGF1_SHA256, EVP_sha256, 32, kSha256Prefix},
    {CKM_SHA384, CKG_MGF1_SHA384, EVP_sha384, 48, kSha384Prefix},
    {CKM_SHA512, CKG_MGF1_SHA512, EVP_sha512, 64, kSha512Prefix},
}};

}  // namespace

const HashAlgorithm* FindHash(CK_MECHANISM_TYPE mechanism) {
  for (const HashAlgorithm& hash : kHashes) {
    if (hash.mechanism == mechanism) return &hash;
  }
  return nullptr;
}

const HashAlgorithm* FindMgfHash(CK_RSA_PKCS_MGF_TYPE mgf) {
  for (const HashAlgorithm& hash : kHashes) {
    if (hash.mgf == mgf) return &hash;
  }
  return nullptr;
}

}  // namespace tkrvx
