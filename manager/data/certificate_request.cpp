// SPDX-License-Identifier: Apache-2.0
// PKCS #10 certificate requests built by OpenSSL and signed by the token.
#include "certificate_request.h"

#include <climits>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace tokra {
namespace {

using ReqPtr = std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)>;
using AlgorPtr = std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)>;

// The longest AlgorithmIdentifier the schemes have (PSS with its parameters) and then some.
constexpr std::size_t kMaxAlgorithmIdLength = 256;

// Builds a PKCS #10 request in memory, has the caller's callback sign its inner part, and returns
// the result as DER and PEM. MakeCertificateRequest runs the helpers in a fixed order: subject and
// public key go in first because SignedPart encodes them, and the signature over those bytes is
// attached afterwards. A step that goes wrong ends the run through Failed, whose result names the
// step and leaves der and pem empty. The token's return code travels along only when signing
// failed.
CertificateRequest Failed(RequestStep step, CK_RV rv = CKR_OK) {
  CertificateRequest request;
  request.failed = step;
  request.rv = rv;
  return request;
}

// Edits the request's own name object in place, so there is nothing to free or set back
// afterwards.
bool SetSubject(X509_REQ& request, const std::vector<SubjectField>& subject) {
  X509_NAME* name = X509_REQ_get_subject_name(&request);
  for (const SubjectField& field : subject) {
    // An empty value fails the whole request instead of being skipped, so callers leave out blank
    // fields; the upper bound keeps the cast to int below exact.
    if (field.value.empty() || field.value.size() > static_cast<std::size_t>(INT_MAX)) return false;
    // Position -1 with set 0 appends each field as its own RDN, which keeps the caller's order.
    // OpenSSL refuses unknown names and lengths outside its limits, for example "USA" for C, which
    // must have two characters.
    if (X509_NAME_add_entry_by_txt(name, field.name.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(field.value.data()),
                                   static_cast<int>(field.value.size()), -1, 0) != 1)
      return false;
  }
  return true;
}

// The scheme's AlgorithmIdentifier as OpenSSL's signature provider names it.
AlgorPtr SchemeAlgorithm(EVP_PKEY& key, SignatureScheme scheme) {
  AlgorPtr none(nullptr, &X509_ALGOR_free);
  const EvpMdCtxPtr verifier = SchemeVerifier(key, scheme);
  if (!verifier) return none;
  unsigned char encoded[kMaxAlgorithmIdLength];
  OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(OSSL_SIGNATURE_PARAM_ALGORITHM_ID, encoded, sizeof encoded),
                         OSSL_PARAM_construct_end()};
  // return_size is the length the provider wrote; zero or more than the buffer holds must not
  // reach the parser below.
  if (EVP_PKEY_CTX_get_params(EVP_MD_CTX_get_pkey_ctx(verifier.get()), params) != 1 || params[0].return_size == 0 ||
      params[0].return_size > sizeof encoded)
    return none;
  const unsigned char* next = encoded;
  AlgorPtr algorithm(d2i_X509_ALGOR(nullptr, &next, static_cast<long>(params[0].return_size)), &X509_ALGOR_free);
  // d2i moves next past what it parsed, so any other end position means bytes were left over and
  // the encoding is refused.
  if (!algorithm || next != encoded + params[0].return_size) return none;
  return algorithm;
}

std::vector<unsigned char> SignedPart(X509_REQ& request) {
  unsigned char* encoded = nullptr;
  // The "re" variant encodes afresh instead of reusing a cached encoding, so the bytes match the
  // fields just set. OpenSSL allocates the buffer because encoded starts as null.
  const int length = i2d_re_X509_REQ_tbs(&request, &encoded);
  if (length <= 0 || encoded == nullptr) return {};
  std::vector<unsigned char> bytes(encoded, encoded + length);
  OPENSSL_free(encoded);
  return bytes;
}

bool SetSignature(X509_REQ& request, const std::vector<unsigned char>& signature) {
  ASN1_BIT_STRING* bits = ASN1_BIT_STRING_new();
  if (bits == nullptr || signature.size() > static_cast<std::size_t>(INT_MAX) ||
      ASN1_BIT_STRING_set(bits, const_cast<unsigned char*>(signature.data()), static_cast<int>(signature.size())) !=
          1) {
    ASN1_BIT_STRING_free(bits);
    return false;
  }
  // A signature is whole bytes: no unused bits, whatever its last byte ends with.
  bits->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
  // Without this flag the encoder would work out unused bits from trailing zeros: a last byte of
  // 0x50 would be written with 4 unused bits.
  bits->flags |= ASN1_STRING_FLAG_BITS_LEFT;
  // Ownership of bits passes to the request here, so only the failure path above frees it.
  X509_REQ_set0_signature(&request, bits);
  return true;
}

}  // namespace

CertificateRequest MakeCertificateRequest(const std::vector<SubjectField>& subject, EVP_PKEY& publicKey,
                                          SignatureScheme scheme, const SignCallback& sign) {
  ReqPtr request(X509_REQ_new(), &X509_REQ_free);
  if (!request || X509_REQ_set_version(request.get(), X509_REQ_VERSION_1) != 1) return Failed(RequestStep::kEncoding);
  if (!SetSubject(*request, subject)) return Failed(RequestStep::kSubject);
  AlgorPtr algorithm = SchemeAlgorithm(publicKey, scheme);
  if (!algorithm || X509_REQ_set_pubkey(request.get(), &publicKey) != 1) return Failed(RequestStep::kPublicKey);
  // The request stores a copy, so algorithm still frees its own object.
  if (X509_REQ_set1_signature_algo(request.get(), algorithm.get()) != 1) return Failed(RequestStep::kEncoding);
  const std::vector<unsigned char> signedPart = SignedPart(*request);
  if (signedPart.empty()) return Failed(RequestStep::kEncoding);
  std::vector<unsigned char> signature;
  if (CK_RV rv = SignWithScheme(sign, scheme, signedPart, signature); rv != CKR_OK)
    return Failed(RequestStep::kSign, rv);
  if (!SetSignature(*request, signature)) return Failed(RequestStep::kEncoding);
  // Catches a signature made by a different key or scheme before the request can leave this
  // function.
  if (X509_REQ_verify(request.get(), &publicKey) != 1) return Failed(RequestStep::kVerify);

  CertificateRequest made;
  unsigned char* der = nullptr;
  const int length = i2d_X509_REQ(request.get(), &der);
  if (length <= 0 || der == nullptr) return Failed(RequestStep::kEncoding);
  made.der.assign(der, der + length);
  OPENSSL_free(der);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  char* text = nullptr;
  if (!bio || PEM_write_bio_X509_REQ(bio.get(), request.get()) != 1) return Failed(RequestStep::kEncoding);
  const long textLength = BIO_get_mem_data(bio.get(), &text);
  if (textLength <= 0 || text == nullptr) return Failed(RequestStep::kEncoding);
  // The text lies in the BIO's buffer without a terminating zero, so it is copied by length while
  // bio is alive.
  made.pem.assign(text, static_cast<std::size_t>(textLength));
  return made;
}

}  // namespace tokra
