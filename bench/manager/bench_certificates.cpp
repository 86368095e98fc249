// SPDX-License-Identifier: Apache-2.0
#include "bench_certificates.h"

#include <openssl/x509.h>

// The result owns the key and frees it through EVP_PKEY_free; it is empty when key generation
// fails. MakeCertificate only borrows such a key.
BenchKey MakeRsaKey(std::size_t bits) {
  return BenchKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits), &EVP_PKEY_free);
}

std::vector<unsigned char> MakeCertificate(EVP_PKEY* key, const std::string& name, long serial) {
  std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
  X509* cert = certificate.get();
  // X.509 counts versions from zero, so 2 means v3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365);
  const auto* text = reinterpret_cast<const unsigned char*>(name.c_str());
  X509_NAME_add_entry_by_NID(X509_get_subject_name(cert), NID_commonName, MBSTRING_UTF8, text, -1, -1, 0);
  X509_NAME_add_entry_by_NID(X509_get_issuer_name(cert), NID_organizationName, MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Bench CA"), -1, -1, 0);
  X509_set_pubkey(cert, key);
  // Signed with the subject's own key, so the signature verifies against the certificate's own
  // public key although the issuer is named "Bench CA".
  X509_sign(cert, key, EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  // A negative length from a failed encoding gives an empty vector.
  std::vector<unsigned char> bytes(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  return bytes;
}
