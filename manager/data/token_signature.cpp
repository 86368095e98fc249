// SPDX-License-Identifier: Apache-2.0
// The token's signature schemes and their checks by OpenSSL.
#include "token_signature.h"

#include <openssl/rsa.h>

namespace tokra {

// Makes signatures on the token and checks them with OpenSSL, for SHA-256 with RSA. SignWithScheme
// turns the scheme into a PKCS#11 mechanism for the callback; SchemeVerifier turns the same scheme
// into an OpenSSL context, which VerifySignature uses for one check. Hash, MGF1 hash and salt
// length must agree on both sides, or a good PSS signature is refused.
CK_RV SignWithScheme(const SignCallback& sign, SignatureScheme scheme, std::span<const unsigned char> data,
                     std::vector<unsigned char>& signature) {
  // The PSS mechanism points at this local, so the callback may use the parameters during the call
  // but must not keep them.
  CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, kPssSaltLength};
  const CK_MECHANISM mechanism = scheme == SignatureScheme::kSha256Pss
                                     ? CK_MECHANISM{CKM_SHA256_RSA_PKCS_PSS, &pss, sizeof pss}
                                     : CK_MECHANISM{CKM_SHA256_RSA_PKCS, nullptr, 0};
  return sign(mechanism, data, signature);
}

EvpMdCtxPtr SchemeVerifier(EVP_PKEY& key, SignatureScheme scheme) {
  EvpMdCtxPtr none(nullptr, &EVP_MD_CTX_free);
  if (EVP_PKEY_get_base_id(&key) != EVP_PKEY_RSA) return none;
  EvpMdCtxPtr context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_PKEY_CTX* keyContext = nullptr;  // owned by `context`
  if (!context || EVP_DigestVerifyInit(context.get(), &keyContext, EVP_sha256(), nullptr, &key) != 1) return none;
  // Needs the key context that the init call has just filled in. PKCS #1 v1.5 is OpenSSL's default
  // for RSA keys and needs no setting.
  if (scheme == SignatureScheme::kSha256Pss &&
      (EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) != 1 ||
       EVP_PKEY_CTX_set_rsa_mgf1_md(keyContext, EVP_sha256()) != 1 ||
       EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, static_cast<int>(kPssSaltLength)) != 1))
    return none;
  return context;
}

bool VerifySignature(EVP_PKEY& key, SignatureScheme scheme, std::span<const unsigned char> data,
                     std::span<const unsigned char> signature) {
  const EvpMdCtxPtr verifier = SchemeVerifier(key, scheme);
  // Comparing with 1 matters: a mismatch gives 0, but other errors can give a negative value,
  // which would count as true.
  return verifier && !signature.empty() &&
         EVP_DigestVerify(verifier.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

}  // namespace tokra
