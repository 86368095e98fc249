// SPDX-License-Identifier: Apache-2.0
#include "object_attributes.h"

#include <cstdio>
#include <initializer_list>
#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

// The first rows of every class, and the rows both key classes have next.
constexpr AttributeRow kCommonRows[] = {
    {CKA_CLASS, "CKA_CLASS", false},          {CKA_TOKEN, "CKA_TOKEN", true},  {CKA_PRIVATE, "CKA_PRIVATE", true},
    {CKA_MODIFIABLE, "CKA_MODIFIABLE", true}, {CKA_LABEL, "CKA_LABEL", false},
};
constexpr AttributeRow kKeyRows[] = {
    {CKA_KEY_TYPE, "CKA_KEY_TYPE", false}, {CKA_ID, "CKA_ID", false},           {CKA_DERIVE, "CKA_DERIVE", true},
    {CKA_LOCAL, "CKA_LOCAL", true},        {CKA_SUBJECT, "CKA_SUBJECT", false},
};

constexpr AttributeRow kDataRows[] = {
    {CKA_APPLICATION, "CKA_APPLICATION", false},
    {CKA_VALUE, "CKA_VALUE", false},
};

constexpr AttributeRow kCertificateRows[] = {
    {CKA_CERTIFICATE_TYPE, "CKA_CERTIFICATE_TYPE", false},
    {CKA_SUBJECT, "CKA_SUBJECT", false},
    {CKA_ID, "CKA_ID", false},
    {CKA_ISSUER, "CKA_ISSUER", false},
    {CKA_SERIAL_NUMBER, "CKA_SERIAL_NUMBER", false},
    {CKA_VALUE, "CKA_VALUE", false},
    {kContainerNameAttribute, "CKA_CONTAINER_NAME", false},
};

constexpr AttributeRow kPublicKeyRows[] = {
    {CKA_ENCRYPT, "CKA_ENCRYPT", true},
    {CKA_VERIFY, "CKA_VERIFY", true},
    {CKA_VERIFY_RECOVER, "CKA_VERIFY_RECOVER", true},
    {CKA_WRAP, "CKA_WRAP", true},
    {CKA_MODULUS, "CKA_MODULUS", false},
    {CKA_MODULUS_BITS, "CKA_MODULUS_BITS", false},
    {CKA_PUBLIC_EXPONENT, "CKA_PUBLIC_EXPONENT", false},
};

constexpr AttributeRow kPrivateKeyRows[] = {
    {CKA_SENSITIVE, "CKA_SENSITIVE", true},
    {CKA_DECRYPT, "CKA_DECRYPT", true},
    {CKA_SIGN, "CKA_SIGN", true},
    {CKA_SIGN_RECOVER, "CKA_SIGN_RECOVER", true},
    {CKA_UNWRAP, "CKA_UNWRAP", true},
    {CKA_EXTRACTABLE, "CKA_EXTRACTABLE", true},
    {CKA_ALWAYS_SENSITIVE, "CKA_ALWAYS_SENSITIVE", true},
    {CKA_NEVER_EXTRACTABLE, "CKA_NEVER_EXTRACTABLE", true},
    {CKA_MODULUS, "CKA_MODULUS", false},
    {CKA_PUBLIC_EXPONENT, "CKA_PUBLIC_EXPONENT", false},
};

// Copies the parts one after another in argument order, which becomes the reading order
// AttributesOf promises. The copied rows still point at string literals for their names, so they
// stay valid however long the vector lives.
std::vector<AttributeRow> Join(std::initializer_list<std::span<const AttributeRow>> parts) {
  std::vector<AttributeRow> rows;
  for (std::span<const AttributeRow> part : parts) rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

}  // namespace

// The first call builds all four lists whatever class is asked for, and later calls only pick one.
// The lists are static because the result is a span into them: a local vector would be gone when
// the caller reads it. A public key gets 5 common, 5 key and 7 own rows, 17 in all; a private key
// gets 20.
std::span<const AttributeRow> tokra::AttributesOf(CK_OBJECT_CLASS objectClass) {
  static const std::vector<AttributeRow> data = Join({kCommonRows, kDataRows});
  static const std::vector<AttributeRow> certificate = Join({kCommonRows, kCertificateRows});
  static const std::vector<AttributeRow> publicKey = Join({kCommonRows, kKeyRows, kPublicKeyRows});
  static const std::vector<AttributeRow> privateKey = Join({kCommonRows, kKeyRows, kPrivateKeyRows});
  switch (objectClass) {
    case CKO_DATA: return data;
    case CKO_CERTIFICATE: return certificate;
    case CKO_PUBLIC_KEY: return publicKey;
    case CKO_PRIVATE_KEY: return privateKey;
    default: return {};
  }
}

// Names the same four classes as AttributesOf, so a class added there needs a title here too, or
// it is shown under the fallback.
const char* tokra::ViewTitle(CK_OBJECT_CLASS objectClass) {
  switch (objectClass) {
    case CKO_DATA: return "Data";
    case CKO_CERTIFICATE: return "Certificate";
    case CKO_PUBLIC_KEY: return "Public Key";
    case CKO_PRIVATE_KEY: return "Private Key";
    default: return "Another Data";
  }
}

std::string tokra::PublicKeyDescription(const std::vector<unsigned char>& certificateDer) {
  // d2i_X509 moves the pointer it is given past the bytes it parsed, so it gets this copy and the
  // vector's own data pointer stays out of it.
  const unsigned char* next = certificateDer.data();
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      d2i_X509(nullptr, &next, static_cast<long>(certificateDer.size())), &X509_free);
  // The get0 call lends the key without a reference of its own: it must not be freed here and is
  // valid only while `certificate` lives. A certificate that does not parse gives null as well, so
  // one test below covers both failures.
  const EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate.get()) : nullptr;
  // The null test has to come first, as the key's type is read from it. RSA-PSS keys have a
  // different base id and therefore also end up as "UnKnown".
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return "UnKnown";
  // Room for the longest result: 11 characters for the number at most, 11 around it and the
  // terminator make 23.
  char text[32];
  std::snprintf(text, sizeof text, "RSA (%d bits)", EVP_PKEY_get_bits(key));
  return text;
}
