// SPDX-License-Identifier: Apache-2.0
// Host RSA through EVP_PKEY contexts.
#include "crypto/host_rsa.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace tkrvx {

namespace {

// Does RSA public-key work on the host through OpenSSL: it builds a key from raw numbers, checks
// signatures and encrypts. HostVerify and HostEncrypt each create a context, initialise it for the
// operation, set the padding and then run it; the padding can be set only after the
// initialisation. This deleter frees the context on every way out. The error queue is cleared
// before each result is returned, so a failure shows only in that result.
struct ContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;

// The padding mode goes first because OpenSSL accepts the digest, salt and label settings only
// under a matching mode. PSS and OAEP need both hash and mgf to be non-null; other modes do not
// read them.
bool SetPadding(EVP_PKEY_CTX* context, const HostPadding& padding) {
  if (EVP_PKEY_CTX_set_rsa_padding(context, padding.padding) <= 0) return false;
  if (padding.padding == RSA_PKCS1_PSS_PADDING) {
    return EVP_PKEY_CTX_set_signature_md(context, padding.hash->md()) > 0 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(context, padding.mgf->md()) > 0 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(context, padding.saltLength) > 0;
  }
  if (padding.padding == RSA_PKCS1_OAEP_PADDING) {
    if (EVP_PKEY_CTX_set_rsa_oaep_md(context, padding.hash->md()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context, padding.mgf->md()) <= 0) {
      return false;
    }
    // An empty label is OAEP's default, so nothing has to be set.
    if (padding.label.empty()) return true;
    // The context takes the label over and frees it.
    void* label = OPENSSL_memdup(padding.label.data(), padding.label.size());
    if (label == nullptr) return false;
    if (EVP_PKEY_CTX_set0_rsa_oaep_label(context, label, static_cast<int>(padding.label.size())) <= 0) {
      // The context owns the copy only after a successful call, so on failure it is freed here.
      OPENSSL_free(label);
      return false;
    }
  }
  return true;
}

}  // namespace

EvpKey RsaPublicKey(ByteView modulus, ByteView exponent) {
  // The bytes are read as big-endian: 01 00 01 gives 65537.
  BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
  BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  // A failure at any step leaves key null, and the frees below accept null. The builder refers to
  // n and e until the parameters are made, so neither may be freed earlier.
  if (n != nullptr && e != nullptr && builder != nullptr && context != nullptr &&
      OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
      OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
      (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr && EVP_PKEY_fromdata_init(context) == 1) {
    EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
  }
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  BN_free(e);
  BN_free(n);
  ERR_clear_error();
  return EvpKey(key);
}

bool HostVerify(EVP_PKEY* key, const HostPadding& padding, ByteView data, ByteView signature) {
  const Context context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  const bool valid = context && EVP_PKEY_verify_init(context.get()) == 1 && SetPadding(context.get(), padding) &&
                     EVP_PKEY_verify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
  ERR_clear_error();
  return valid;
}

bool HostEncrypt(EVP_PKEY* key, const HostPadding& padding, ByteView data, std::vector<CK_BYTE>& ciphertext) {
  const Context context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  // Starts as the room offered, the modulus length (256 bytes for a 2048-bit key), and comes back
  // as the length written. After a failure ciphertext is not emptied, so callers must go by the
  // result.
  size_t size = static_cast<size_t>(EVP_PKEY_get_size(key));
  ciphertext.assign(size, 0);
  const bool done = context && EVP_PKEY_encrypt_init(context.get()) == 1 && SetPadding(context.get(), padding) &&
                    EVP_PKEY_encrypt(context.get(), ciphertext.data(), &size, data.data(), data.size()) == 1;
  ERR_clear_error();
  if (done) ciphertext.resize(size);
  return done;
}

}  // namespace tkrvx
