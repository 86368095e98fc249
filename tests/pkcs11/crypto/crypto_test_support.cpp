// SPDX-License-Identifier: Apache-2.0
// Mechanisms with parameters, host RSA for the checks, and one session's operations.
#include "crypto_test_support.h"

#include <openssl/rsa.h>

namespace p11_test {

// Builds the inputs of the cryptographic tests and carries out their calls. The Mechanism
// constructors fill a CK_MECHANISM that points into the same object, so it must outlive the calls
// that read it. The hash and RSA helpers compute reference values with OpenSSL alone. The
// SessionTest methods pass the module's one-shot operations through SizedCall, so a test gets a
// result of the right length or an error code.
Mechanism::Mechanism(CK_MECHANISM_TYPE type) { mechanism.mechanism = type; }

// The parameters are copied into the member first, so the pointer stays good after the caller's
// temporary is gone.
Mechanism::Mechanism(CK_MECHANISM_TYPE type, const CK_RSA_PKCS_PSS_PARAMS& params) : pss(params) {
  mechanism = CK_MECHANISM{type, &pss, sizeof pss};
}

Mechanism::Mechanism(CK_MECHANISM_TYPE type, CK_MECHANISM_TYPE hash, CK_RSA_PKCS_MGF_TYPE mgf, const std::string& text)
    : label(text) {
  // The label pointer refers to this object's own string, not to the argument; an empty label
  // becomes a null pointer with length 0.
  oaep = CK_RSA_PKCS_OAEP_PARAMS{hash, mgf, CKZ_DATA_SPECIFIED, label.empty() ? nullptr : label.data(), label.size()};
  mechanism = CK_MECHANISM{type, &oaep, sizeof oaep};
}

Bytes Sha256(const Bytes& data) {
  Bytes hash(32);
  EVP_Digest(data.data(), data.size(), hash.data(), nullptr, EVP_sha256(), nullptr);
  return hash;
}

Bytes Sha256DigestInfo(const Bytes& data) {
  // This is the fixed 19-byte DER header that precedes a SHA-256 hash, so the result is 19 + 32 =
  // 51 bytes.
  Bytes info = tkr9k_test::Bytes("3031300D060960864801650304020105000420");
  const Bytes hash = Sha256(data);
  info.insert(info.end(), hash.begin(), hash.end());
  return info;
}

// Gives null for a mechanism outside the list, which includes the 0 that HashOfMgf returns for an
// unknown MGF.
const EVP_MD* MdOf(CK_MECHANISM_TYPE hash) {
  switch (hash) {
    case CKM_SHA_1: return EVP_sha1();
    case CKM_SHA224: return EVP_sha224();
    case CKM_SHA256: return EVP_sha256();
    case CKM_SHA384: return EVP_sha384();
    case CKM_SHA512: return EVP_sha512();
    default: return nullptr;
  }
}

CK_MECHANISM_TYPE HashOfMgf(CK_RSA_PKCS_MGF_TYPE mgf) {
  switch (mgf) {
    case CKG_MGF1_SHA1: return CKM_SHA_1;
    case CKG_MGF1_SHA224: return CKM_SHA224;
    case CKG_MGF1_SHA256: return CKM_SHA256;
    case CKG_MGF1_SHA384: return CKM_SHA384;
    case CKG_MGF1_SHA512: return CKM_SHA512;
    default: return 0;
  }
}

namespace {

using Start = int (*)(EVP_PKEY_CTX*);
using Transform = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);

// The caller chooses the operation by passing a matching pair of init and transform functions.
// Without padding OpenSSL wants a block exactly as long as the modulus.
Bytes Raw(EVP_PKEY* key, const Bytes& block, Start start, Transform transform) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  Bytes out(static_cast<size_t>(EVP_PKEY_get_size(key)));
  size_t len = out.size();
  const bool ok = start(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) == 1 &&
                  transform(context, out.data(), &len, block.data(), block.size()) == 1;
  EVP_PKEY_CTX_free(context);
  EXPECT_TRUE(ok);
  out.resize(ok ? len : 0);
  return out;
}

}  // namespace

Bytes RawPublic(EVP_PKEY* key, const Bytes& block) { return Raw(key, block, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt); }
// Signing without padding or digest is the bare private-key function, so it undoes RawPublic.
Bytes RawPrivate(EVP_PKEY* key, const Bytes& block) { return Raw(key, block, EVP_PKEY_sign_init, EVP_PKEY_sign); }

namespace {

// The standard's two calls: the size, then a buffer of it.
template <typename Call>
CK_RV SizedCall(Call call, Bytes& out) {
  // The first call may report only an upper bound, as decryption does, so the second call's length
  // decides the final size. If the size query fails, the output is left untouched; if the second
  // call fails, it is emptied.
  CK_ULONG len = 0;
  CK_RV rv = call(nullptr, &len);
  if (rv != CKR_OK) return rv;
  out.assign(len, 0);
  rv = call(out.data(), &len);
  out.resize(rv == CKR_OK ? len : 0);
  return rv;
}

}  // namespace

CK_RV SessionTest::Sign(const Bytes& data, Bytes& signature) {
  return SizedCall([&](CK_BYTE* out, CK_ULONG* len) { return crypto.Sign(*token, data.data(), data.size(), out, len); },
                   signature);
}

CK_RV SessionTest::Decrypt(const Bytes& ciphertext, Bytes& plain) {
  return SizedCall(
      [&](CK_BYTE* out, CK_ULONG* len) {
        return crypto.Decrypt(*token, ciphertext.data(), ciphertext.size(), out, len);
      },
      plain);
}

// Unlike Sign and Decrypt, this passes no token, because encryption uses the public key on the
// host.
CK_RV SessionTest::Encrypt(const Bytes& plain, Bytes& ciphertext) {
  return SizedCall([&](CK_BYTE* out, CK_ULONG* len) { return crypto.Encrypt(plain.data(), plain.size(), out, len); },
                   ciphertext);
}

}  // namespace p11_test
