// SPDX-License-Identifier: Apache-2.0
// Keys and certificates made in the test process with OpenSSL.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace testcert {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// One name entry: its NID, ASN.1 string type (V_ASN1_UTF8STRING, V_ASN1_BMPSTRING, ...)
// and the raw content bytes in that type's encoding.
struct NameEntry {
  int nid;
  int type;
  std::string bytes;
};

// The same key for the whole test process (generated once).
const EVP_PKEY* Rsa2048Key();
const EVP_PKEY* EcKey();

// A certificate with the given subject and issuer entries for `key`, signed with `key`.
X509Ptr MakeCertificate(const std::vector<NameEntry>& subject, const std::vector<NameEntry>& issuer,
                        const EVP_PKEY* key, long serial = 1);
std::vector<unsigned char> DerOf(const X509* certificate);

// UTF-16 big-endian bytes of a UTF-8 text (BMP characters only).
std::string Bmp(const std::string& utf8);

}  // namespace testcert
