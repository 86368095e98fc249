// SPDX-License-Identifier: Apache-2.0
// Decoding of a PKCS#12 file: the MAC check with the password and the walk over its bags
// that finds the first key with a local key identifier and the certificate carrying the
// same identifier. No toolkit code here, so the fuzz targets link it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

struct Pkcs12Contents {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, &X509_free};
  std::vector<std::unique_ptr<X509, decltype(&X509_free)>> otherCertificates;
};

// The most iterations one key derivation of a file may ask for. Files in use ask for
// 2,048 up to a few million; one of 10,000,000 still imports in seconds, while 2^31-1
// would hold the dialog for minutes at every attempt.
inline constexpr std::uint64_t kMaxPkcs12Iterations = 10'000'000;
// What all derivations of one parse may ask for together (the MAC, every encrypted safe
// and shrouded key, each password form tried): a file of many costly safes stays bounded.
inline constexpr std::uint64_t kMaxPkcs12TotalIterations = 4 * kMaxPkcs12Iterations;

namespace tokra {

// The library context the importer decodes with: the default provider and, where it can
// be loaded, the legacy one (RC2, RC4, DES and the like of older exports). Never freed.
OSSL_LIB_CTX* Pkcs12LibraryContext();

// The iterations the key derivation of a password-based algorithm asks for (for scrypt
// its cost N times block size times parallelism); nothing when its parameters cannot be
// read as those of a password-based algorithm.
std::optional<std::uint64_t> Pkcs12DerivationCost(const X509_ALGOR* algorithm);

// Decodes DER PKCS#12 bytes within `context`. Returns 0 with an RSA key and its
// certificate; 1 when the MAC does not verify or a bag cannot be decrypted or decoded;
// 4 when the bytes are no PKCS#12 structure, a bag uses an algorithm the context lacks,
// a derivation asks for more iterations than the bounds above allow (refused before it
// runs), or no RSA key with a matching certificate is found.
int ParsePkcs12(const std::vector<unsigned char>& der, const std::string& password, OSSL_LIB_CTX* context,
                Pkcs12Contents& contents);

}  // namespace tokra
