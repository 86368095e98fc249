// SPDX-License-Identifier: Apache-2.0
#include "object_template.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>

namespace {

// Builds PKCS#11 attribute lists from a certificate and an RSA key. EncodeDer and ReadNumber turn
// OpenSSL objects into byte strings, and the Fill functions add them to a CAttributeTemplate,
// which owns the bytes its entries point to. Key numbers and attribute values are overwritten when
// their holders are destroyed. EncodeDer passes a null pointer so that the encoder allocates the
// buffer, which is copied and then freed here.
template <typename T, typename Encode>
bool EncodeDer(const T* object, Encode encode, Bytes& out) {
  unsigned char* der = nullptr;
  const int length = encode(object, &der);
  if (length < 0 || der == nullptr) return false;
  out.assign(der, der + length);
  OPENSSL_free(der);
  return true;
}

// Clears `out` first, so a missing parameter leaves it empty, which callers can test. The number
// is big-endian without leading zeros: 65537 becomes the three bytes 01 00 01, and zero becomes no
// bytes at all.
void ReadNumber(const EVP_PKEY* key, const char* name, Bytes& out) {
  out.clear();
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1 || number == nullptr) return;
  out.resize(static_cast<std::size_t>(BN_num_bytes(number)));
  if (!out.empty()) BN_bn2bin(number, out.data());
  // OpenSSL allocated the number because the pointer was null; it may be a private part, so it is
  // cleared as it is freed.
  BN_clear_free(number);
}

void Wipe(Bytes& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

// Adds what both halves of a key pair share. The same CKA_ID and CKA_SUBJECT on each let an
// application match them to one another and to the certificate.
void AddKeyHead(CAttributeTemplate& attributes, CK_OBJECT_CLASS objectClass, bool isPrivate, const std::string& label,
                const std::string& containerName, const Bytes& subject, TokenSetAttributes tokenSet) {
  attributes.AddUlong(CKA_CLASS, objectClass)
      .AddBool(CKA_TOKEN, true)
      .AddBool(CKA_PRIVATE, isPrivate)
      .AddText(CKA_LABEL, label)
      .AddUlong(CKA_KEY_TYPE, CKK_RSA)
      .AddText(CKA_ID, containerName);
  if (tokenSet == TokenSetAttributes::kGiven) attributes.AddBool(CKA_LOCAL, false);
  attributes.AddBytes(CKA_SUBJECT, subject);
}

}  // namespace

CAttributeTemplate::~CAttributeTemplate() {
  for (Bytes& value : values_) Wipe(value);
}

CAttributeTemplate& CAttributeTemplate::AddBytes(CK_ATTRIBUTE_TYPE type, Bytes value) {
  Bytes& stored = values_.emplace_back(std::move(value));
  // The entry points at the stored bytes, not at a copy, so a stored value must not be resized or
  // replaced while the attributes are in use.
  attributes_.push_back({type, stored.empty() ? nullptr : stored.data(), static_cast<CK_ULONG>(stored.size())});
  return *this;
}

// Copies the value in the machine's own size and byte order, as PKCS#11 expects: on 64-bit
// little-endian Linux, CKO_PRIVATE_KEY (3) becomes 03 and seven zero bytes.
CAttributeTemplate& CAttributeTemplate::AddUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  return AddBytes(type, Bytes(bytes, bytes + sizeof value));
}

CAttributeTemplate& CAttributeTemplate::AddBool(CK_ATTRIBUTE_TYPE type, bool value) {
  return AddBytes(type, Bytes{static_cast<unsigned char>(value ? CK_TRUE : CK_FALSE)});
}

// No terminating zero is added, so a container name of 36 characters gives a length of 36.
CAttributeTemplate& CAttributeTemplate::AddText(CK_ATTRIBUTE_TYPE type, const std::string& text) {
  return AddBytes(type, Bytes(text.begin(), text.end()));
}

// Stops at the first failure, which can leave `parts` half filled, so they count only on true.
// Each part keeps its DER tag and length: serial number 5 is stored as 02 01 05.
bool tokra::EncodeCertificate(const X509* certificate, CertificateParts& parts) {
  return EncodeDer(certificate, i2d_X509, parts.value) &&
         EncodeDer(X509_get_subject_name(certificate), i2d_X509_NAME, parts.subject) &&
         EncodeDer(X509_get_issuer_name(certificate), i2d_X509_NAME, parts.issuer) &&
         EncodeDer(X509_get0_serialNumber(certificate), i2d_ASN1_INTEGER, parts.serial);
}

// The caller picks `id`: ImportPkcs12 passes the container name, giving the certificate the same
// CKA_ID as its two keys.
void tokra::FillCertificateTemplate(CAttributeTemplate& attributes, const CertificateParts& parts,
                                    const std::string& label, const Bytes& id) {
  attributes.AddUlong(CKA_CLASS, CKO_CERTIFICATE)
      .AddBool(CKA_TOKEN, true)
      .AddBool(CKA_PRIVATE, false)
      .AddText(CKA_LABEL, label)
      .AddUlong(CKA_CERTIFICATE_TYPE, CKC_X_509)
      .AddBytes(CKA_SUBJECT, parts.subject)
      .AddBytes(CKA_ISSUER, parts.issuer)
      .AddBytes(CKA_SERIAL_NUMBER, parts.serial)
      .AddBytes(CKA_VALUE, parts.value)
      .AddBytes(CKA_ID, id);
}

RsaKeyNumbers::~RsaKeyNumbers() {
  // A private number added to the struct must be added to this list too, or its bytes stay in
  // memory.
  for (Bytes* part : {&n, &e, &d, &p, &q, &dmp1, &dmq1, &iqmp}) Wipe(*part);
}

// The order of the factors matters: dmp1 is d mod (p-1), dmq1 is d mod (q-1) and iqmp is the
// inverse of q mod p. With p=11, q=3 and d=7 they are 7, 1 and 4; exchanging p and q alone would
// break them.
void tokra::ReadRsaKeyNumbers(const EVP_PKEY* key, RsaKeyNumbers& numbers) {
  ReadNumber(key, OSSL_PKEY_PARAM_RSA_N, numbers.n);
  ReadNumber(key, OSSL_PKEY_PARAM_RSA_E, numbers.e);
  ReadNumber(key, OSSL_PKEY_PARAM_RSA_D, numbers.d);
  ReadNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR1, numbers.p);
  ReadNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR2, numbers.q);
  ReadNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, numbers.dmp1);
  ReadNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, numbers.dmq1);
  ReadNumber(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, numbers.iqmp);
}

void tokra::FillPrivateKeyTemplate(CAttributeTemplate& attributes, const RsaKeyNumbers& key, const std::string& label,
                                   const std::string& containerName, const Bytes& subject,
                                   TokenSetAttributes tokenSet) {
  AddKeyHead(attributes, CKO_PRIVATE_KEY, true, label, containerName, subject, tokenSet);
  attributes.AddBytes(CKA_MODULUS, key.n)
      .AddBytes(CKA_PUBLIC_EXPONENT, key.e)
      .AddBytes(CKA_PRIVATE_EXPONENT, key.d)
      .AddBytes(CKA_PRIME_1, key.p)
      .AddBytes(CKA_PRIME_2, key.q)
      .AddBytes(CKA_EXPONENT_1, key.dmp1)
      .AddBytes(CKA_EXPONENT_2, key.dmq1)
      .AddBytes(CKA_COEFFICIENT, key.iqmp);
}

void tokra::FillPublicKeyTemplate(CAttributeTemplate& attributes, const RsaKeyNumbers& key, const std::string& label,
                                  const std::string& containerName, const Bytes& subject, TokenSetAttributes tokenSet) {
  AddKeyHead(attributes, CKO_PUBLIC_KEY, false, label, containerName, subject, tokenSet);
  // Only the modulus and public exponent may go in here, since this object is created with
  // CKA_PRIVATE false.
  attributes.AddBytes(CKA_MODULUS, key.n).AddBytes(CKA_PUBLIC_EXPONENT, key.e);
}
