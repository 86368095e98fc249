// SPDX-License-Identifier: Apache-2.0
#include "scenario/file_objects.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <memory>

namespace p11sim {

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The BIO reads straight from the vector without copying it, so bytes must outlive the BIO and
// stay unchanged. The pointer is null if OpenSSL cannot allocate one, which the parsers check.
BioPtr MemoryBio(const Bytes& bytes) {
  return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())), &BIO_free);
}

// The DER bytes an i2d function writes: `encode` gets the output pointer to set.
template <class Encode>
Bytes Der(Encode encode) {
  // Must start as null: that tells the i2d function to allocate the buffer itself, whereas a
  // non-null pointer would be written through.
  unsigned char* encoded = nullptr;
  const int length = encode(&encoded);
  Bytes bytes;
  // A failed encoding reports zero or a negative length and so yields empty bytes, not an error.
  // The free below accepts null.
  if (length > 0 && encoded) bytes.assign(encoded, encoded + length);
  OPENSSL_free(encoded);
  return bytes;
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Big-endian bytes of a key parameter; empty when the key has none.
Bytes KeyParameter(const EVP_PKEY* key, const char* name) {
  // Null asks OpenSSL to allocate the number, which this function then owns and has to free.
  BIGNUM* number = nullptr;
  if (!EVP_PKEY_get_bn_param(key, name, &number)) return {};
  // Sized to the shortest form, without a leading zero byte: the exponent 65537 becomes the three
  // bytes 01 00 01.
  Bytes bytes(static_cast<size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  // Wipes the number before freeing it, since private exponents and primes pass through here too.
  BN_clear_free(number);
  return bytes;
}

void Add(AttributeList& list, CK_ATTRIBUTE_TYPE type, Bytes value) { list.emplace_back(type, std::move(value)); }

// The attributes every stored object starts with.
AttributeList TokenObject(CK_OBJECT_CLASS objectClass, bool isPrivate, const std::string& label) {
  // The builders append without looking for duplicates, so they must not add these four types
  // again.
  AttributeList list;
  Add(list, CKA_CLASS, UlongBytes(objectClass));
  Add(list, CKA_TOKEN, BoolBytes(true));
  Add(list, CKA_PRIVATE, BoolBytes(isPrivate));
  Add(list, CKA_LABEL, TextBytes(label));
  return list;
}

AttributeList RsaKeyObject(CK_OBJECT_CLASS objectClass, const EVP_PKEY* key, const Bytes& id, const std::string& label,
                           const Bytes& subject) {
  // Only the private half is marked CKA_PRIVATE; the public key stays visible without a login.
  AttributeList list = TokenObject(objectClass, objectClass == CKO_PRIVATE_KEY, label);
  Add(list, CKA_KEY_TYPE, UlongBytes(CKK_RSA));
  Add(list, CKA_ID, id);
  Add(list, CKA_SUBJECT, subject);
  Add(list, CKA_MODULUS, KeyParameter(key, OSSL_PKEY_PARAM_RSA_N));
  Add(list, CKA_PUBLIC_EXPONENT, KeyParameter(key, OSSL_PKEY_PARAM_RSA_E));
  return list;
}

}  // namespace

X509* ParseCertificate(const Bytes& bytes) {
  if (bytes.empty()) return nullptr;
  // The d2i call moves this pointer forward, so it is a separate variable. The PEM attempt below
  // starts again from the beginning of bytes.
  const unsigned char* next = bytes.data();
  if (X509* der = d2i_X509(nullptr, &next, static_cast<long>(bytes.size()))) return der;
  BioPtr bio = MemoryBio(bytes);
  return bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
}

EVP_PKEY* ParsePrivateKey(const Bytes& bytes) {
  if (bytes.empty()) return nullptr;
  const unsigned char* next = bytes.data();
  if (EVP_PKEY* der = d2i_AutoPrivateKey(nullptr, &next, static_cast<long>(bytes.size()))) return der;
  BioPtr bio = MemoryBio(bytes);
  // With a null callback, OpenSSL takes a non-null last argument as the passphrase itself. Passing
  // null instead would make it prompt on the terminal for an encrypted key and block the process.
  static char kNoPassword[] = "";
  return bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, kNoPassword) : nullptr;
}

// The ID is the SHA-1 of the public key bits written as lower-case hex text, so 20 digest bytes
// become 40 characters. It uses only the public part, so a private key and the public key from its
// certificate give the same ID. Failure returns an empty ID.
Bytes KeyId(const EVP_PKEY* key) {
  // Encoding the key and decoding it again gives access to the bare key bits, without the
  // algorithm identifier around them.
  const Bytes spki = Der([key](unsigned char** out) { return i2d_PUBKEY(key, out); });
  const unsigned char* next = spki.data();
  std::unique_ptr<X509_PUBKEY, decltype(&X509_PUBKEY_free)> pub(
      d2i_X509_PUBKEY(nullptr, &next, static_cast<long>(spki.size())), &X509_PUBKEY_free);
  const unsigned char* bits = nullptr;
  int length = 0;
  // On success bits points into pub, so the digest has to be taken while pub is alive.
  if (!pub || !X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, pub.get())) return {};
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(bits, static_cast<size_t>(length), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  Bytes id;
  for (unsigned char byte : digest) {
    // The high half goes first: byte 0xa7 is stored as the characters a and 7.
    id.push_back(static_cast<uint8_t>(kHex[byte >> 4]));
    id.push_back(static_cast<uint8_t>(kHex[byte & 0x0f]));
  }
  return id;
}

std::string CommonName(const X509* certificate) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  // Searching from -1 starts at the first entry, so the first common name wins if the subject has
  // several.
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return {};
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
  if (length < 0) return {};
  // Uses the returned length instead of relying on a terminator; the converted buffer is a
  // separate allocation and is freed after the copy.
  std::string name(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return name;
}

Bytes SubjectDer(const X509* certificate) {
  return Der([certificate](unsigned char** out) { return i2d_X509_NAME(X509_get_subject_name(certificate), out); });
}

AttributeList CertificateAttributes(const X509* certificate, const Bytes& id, const std::string& label) {
  AttributeList list = TokenObject(CKO_CERTIFICATE, false, label);
  Add(list, CKA_CERTIFICATE_TYPE, UlongBytes(CKC_X_509));
  Add(list, CKA_SUBJECT, SubjectDer(certificate));
  Add(list, CKA_ID, id);
  Add(list, CKA_ISSUER,
      Der([certificate](unsigned char** out) { return i2d_X509_NAME(X509_get_issuer_name(certificate), out); }));
  Add(list, CKA_SERIAL_NUMBER,
      Der([certificate](unsigned char** out) { return i2d_ASN1_INTEGER(X509_get0_serialNumber(certificate), out); }));
  Add(list, CKA_VALUE, Der([certificate](unsigned char** out) { return i2d_X509(certificate, out); }));
  return list;
}

// The private key comes first in the pair and the public key second.
std::optional<std::pair<AttributeList, AttributeList>> RsaKeyPairAttributes(const EVP_PKEY* key, const Bytes& id,
                                                                            const std::string& label,
                                                                            const Bytes& subject) {
  // RSA-PSS keys carry a different base ID, so they are turned down here together with the other
  // key types.
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return std::nullopt;
  AttributeList privateKey = RsaKeyObject(CKO_PRIVATE_KEY, key, id, label, subject);
  // Under the standard's rules, sensitive and not extractable means the private values added below
  // are held by the object but not revealed to applications.
  Add(privateKey, CKA_SENSITIVE, BoolBytes(true));
  Add(privateKey, CKA_EXTRACTABLE, BoolBytes(false));
  Add(privateKey, CKA_DECRYPT, BoolBytes(true));
  Add(privateKey, CKA_SIGN, BoolBytes(true));
  Add(privateKey, CKA_UNWRAP, BoolBytes(true));
  // A parameter the key lacks is added as an empty value, not reported as a failure.
  Add(privateKey, CKA_PRIVATE_EXPONENT, KeyParameter(key, OSSL_PKEY_PARAM_RSA_D));
  Add(privateKey, CKA_PRIME_1, KeyParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR1));
  Add(privateKey, CKA_PRIME_2, KeyParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR2));
  Add(privateKey, CKA_EXPONENT_1, KeyParameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT1));
  Add(privateKey, CKA_EXPONENT_2, KeyParameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT2));
  Add(privateKey, CKA_COEFFICIENT, KeyParameter(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1));

  AttributeList publicKey = RsaKeyObject(CKO_PUBLIC_KEY, key, id, label, subject);
  Add(publicKey, CKA_ENCRYPT, BoolBytes(true));
  Add(publicKey, CKA_VERIFY, BoolBytes(true));
  Add(publicKey, CKA_WRAP, BoolBytes(true));
  return std::make_pair(std::move(privateKey), std::move(publicKey));
}

AttributeList DataAttributes(const std::string& label, const std::string& application, const Bytes& value,
                             bool isPrivate) {
  // Here the caller chooses whether the object is private; for certificates and keys the class
  // decides.
  AttributeList list = TokenObject(CKO_DATA, isPrivate, label);
  Add(list, CKA_APPLICATION, TextBytes(application));
  Add(list, CKA_VALUE, value);
  return list;
}

}  // namespace p11sim
