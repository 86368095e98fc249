// SPDX-License-Identifier: Apache-2.0
// Decryption by the card and encryption on the host for every cipher
// mechanism and both key sizes, each checked against OpenSSL.
#include <string>
#include <tuple>

#include <openssl/rsa.h>

#include "crypto_test_support.h"

namespace p11_test {
namespace {

using tkrvx::OperationKind;

// Runs RSA encryption and decryption in both directions, with OpenSSL on the other side each time.
// One table row describes a scheme, and two translations keep both sides in step: MechanismOf
// turns the row into the module's mechanism, SetPadding into OpenSSL's settings. The fixture
// combines rows with key sizes and picks a plaintext that fits the scheme. A test passes only if
// the plaintext survives the trip through both implementations.
struct CipherCase {
  const char* name;
  CK_MECHANISM_TYPE type;
  CK_MECHANISM_TYPE hash = 0;  // with mgf: OAEP
  // Zero marks a scheme without parameters, which is what MechanismOf tests.
  CK_RSA_PKCS_MGF_TYPE mgf = 0;
  const char* label = "";
};

// The last row uses different hashes for OAEP and MGF1, so a mix-up of the two, which the rows
// with equal hashes would hide, makes it fail.
const CipherCase kCipherCases[] = {
    {"Pkcs1", CKM_RSA_PKCS},
    {"Raw", CKM_RSA_X_509},
    {"OaepSha1", CKM_RSA_PKCS_OAEP, CKM_SHA_1, CKG_MGF1_SHA1},
    {"OaepSha256", CKM_RSA_PKCS_OAEP, CKM_SHA256, CKG_MGF1_SHA256},
    {"OaepSha256Labelled", CKM_RSA_PKCS_OAEP, CKM_SHA256, CKG_MGF1_SHA256, "a label"},
    {"OaepSha256Mgf1Sha1", CKM_RSA_PKCS_OAEP, CKM_SHA256, CKG_MGF1_SHA1},
};

Mechanism MechanismOf(const CipherCase& c) {
  if (c.mgf == 0) return Mechanism(c.type);
  return Mechanism(c.type, c.hash, c.mgf, c.label);
}

// Stops at the first setting OpenSSL refuses. The set0 call takes ownership of the label on
// success, which is why it gets an OPENSSL_memdup copy and not the local string's memory. An empty
// label is left unset, as that is already OAEP's default.
bool SetPadding(EVP_PKEY_CTX* context, const CipherCase& c) {
  if (c.type == CKM_RSA_X_509) return EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) == 1;
  if (c.type == CKM_RSA_PKCS) return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1;
  const std::string label = c.label;
  return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_oaep_md(context, MdOf(c.hash)) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(context, MdOf(HashOfMgf(c.mgf))) == 1 &&
         (label.empty() || EVP_PKEY_CTX_set0_rsa_oaep_label(context, OPENSSL_memdup(label.data(), label.size()),
                                                            static_cast<int>(label.size())) == 1);
}

// OpenSSL's encryption (decrypt false) or decryption with the host key.
Bytes OpenSsl(EVP_PKEY* key, const CipherCase& c, const Bytes& in, bool decrypt) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  Bytes out(static_cast<size_t>(EVP_PKEY_get_size(key)));
  // On input this is the room in the buffer, on output the bytes written: after decrypting a
  // 24-byte secret under a 1024-bit key it drops from 128 to 24.
  size_t len = out.size();
  const bool ok = decrypt ? EVP_PKEY_decrypt_init(context) == 1 && SetPadding(context, c) &&
                                EVP_PKEY_decrypt(context, out.data(), &len, in.data(), in.size()) == 1
                          : EVP_PKEY_encrypt_init(context) == 1 && SetPadding(context, c) &&
                                EVP_PKEY_encrypt(context, out.data(), &len, in.data(), in.size()) == 1;
  EVP_PKEY_CTX_free(context);
  EXPECT_TRUE(ok) << c.name;
  // A failure is recorded above and yields an empty result, not leftover buffer bytes.
  out.resize(ok ? len : 0);
  return out;
}

class Ciphers : public SessionTest, public ::testing::WithParamInterface<std::tuple<CipherCase, int>> {
 protected:
  const CipherCase& Case() const { return std::get<0>(GetParam()); }
  int Bits() const { return std::get<1>(GetParam()); }
  // Raw RSA takes whole blocks below the modulus; the padded schemes a
  // short secret.
  Bytes Plain() const {
    // 24 bytes fit every padded row even with the smaller key: OAEP with SHA-256 leaves 128 - 2 *
    // 32 - 2 = 62 bytes.
    if (Case().type != CKM_RSA_X_509) return Bytes(24, 0x3C);
    Bytes block(Bits() / 8, 0x3C);
    // A leading zero byte makes the number smaller than any modulus of the full bit length; raw
    // RSA cannot take a larger one.
    block[0] = 0;
    return block;
  }
};

TEST_P(Ciphers, TheCardDecryptsWhatOpenSslEncrypted) {
  const Mechanism mechanism = MechanismOf(Case());
  const Bytes ciphertext = OpenSsl(HostKey(Bits()), Case(), Plain(), false);
  ASSERT_EQ(Init(OperationKind::kDecrypt, mechanism, PrivateHandle(Bits())), CKR_OK);
  Bytes plain;
  ASSERT_EQ(Decrypt(ciphertext, plain), CKR_OK);
  EXPECT_EQ(plain, Plain());
}

TEST_P(Ciphers, OpenSslDecryptsWhatTheHostEncrypted) {
  const Mechanism mechanism = MechanismOf(Case());
  ASSERT_EQ(Init(OperationKind::kEncrypt, mechanism, PublicHandle(Bits())), CKR_OK);
  Bytes ciphertext;
  ASSERT_EQ(Encrypt(Plain(), ciphertext), CKR_OK);
  // RSA output is as long as the modulus, whatever the plaintext: 128 bytes for 1024 bits.
  EXPECT_EQ(ciphertext.size(), static_cast<size_t>(Bits() / 8));
  EXPECT_EQ(OpenSsl(HostKey(Bits()), Case(), ciphertext, true), Plain());
}

// Six rows times two sizes give twelve instances of each test, with names such as Pkcs1_1024.
INSTANTIATE_TEST_SUITE_P(Cases, Ciphers,
                         ::testing::Combine(::testing::ValuesIn(kCipherCases), ::testing::Values(1024, 2048)),
                         CaseAndBits<CipherCase>);

}  // namespace
}  // namespace p11_test
