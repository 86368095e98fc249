// SPDX-License-Identifier: Apache-2.0
#include "support/test_certificates.h"

#include <openssl/rsa.h>

#include <wx/string.h>

namespace testcert {

namespace {

KeyPtr Generate(const char* algorithm, const char* parameter) {
  // The key size travels through a variadic call that reads a size_t, so a plain int literal would
  // not do.
  EVP_PKEY* key = parameter == nullptr ? EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm, size_t{2048})
                                       : EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm, parameter);
  return KeyPtr(key, &EVP_PKEY_free);
}

void AddEntries(X509_NAME* name, const std::vector<NameEntry>& entries) {
  for (const NameEntry& entry : entries) {
    X509_NAME_add_entry_by_NID(name, entry.nid, entry.type, reinterpret_cast<const unsigned char*>(entry.bytes.data()),
                               static_cast<int>(entry.bytes.size()), -1, 0);
  }
}

}  // namespace

const EVP_PKEY* Rsa2048Key() {
  // Created on the first call and owned by the static, so callers must not free the pointer.
  static const KeyPtr key = Generate("RSA", nullptr);
  return key.get();
}

const EVP_PKEY* EcKey() {
  static const KeyPtr key = Generate("EC", "P-256");
  return key.get();
}

X509Ptr MakeCertificate(const std::vector<NameEntry>& subject, const std::vector<NameEntry>& issuer,
                        const EVP_PKEY* key, long serial) {
  X509Ptr certificate(X509_new(), &X509_free);
  // The encoded version counts from zero: 2 means X.509 v3.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400L * 365);
  AddEntries(X509_get_subject_name(certificate.get()), subject);
  AddEntries(X509_get_issuer_name(certificate.get()), issuer);
  auto* signingKey = const_cast<EVP_PKEY*>(key);
  X509_set_pubkey(certificate.get(), signingKey);
  // Signing comes last because the signature covers all the fields set above.
  X509_sign(certificate.get(), signingKey, EVP_sha256());
  return certificate;
}

std::vector<unsigned char> DerOf(const X509* certificate) {
  unsigned char* encoded = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, hence the OPENSSL_free below.
  const int length = i2d_X509(certificate, &encoded);
  std::vector<unsigned char> der;
  if (length > 0) der.assign(encoded, encoded + length);
  OPENSSL_free(encoded);
  return der;
}

std::string Bmp(const std::string& utf8) {
  std::string bytes;
  for (wxUniChar character : wxString::FromUTF8(utf8)) {
    const auto code = static_cast<unsigned>(character.GetValue());
    // High byte first: "A" (U+0041) becomes 00 41.
    bytes += static_cast<char>(code >> 8);
    bytes += static_cast<char>(code & 0xFF);
  }
  return bytes;
}

}  // namespace testcert
