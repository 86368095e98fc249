// SPDX-License-Identifier: Apache-2.0
// The host's encodings: EMSA-PSS against the published PKCS #1 test
// vectors and against OpenSSL's deterministic signatures, and decrypted
// blocks that fail their checks, which all fail alike.
#include <functional>
#include <string>

#include <openssl/rsa.h>

#include "crypto/host_rsa.h"
#include "crypto/rsa_encoding.h"
#include "crypto_test_support.h"

namespace p11_test {
namespace {

using tkr9k_test::Hex;
using tkrvx::OperationKind;

// RSASSA-PSS example 1.4 of the PKCS #1 v2.1 test vectors: a 1024-bit key,
// SHA-1 for the hash and MGF1, a 20-byte salt.
const Bytes kVectorModulus = tkr9k_test::Bytes(
    "A56E4A0E701017589A5187DC7EA841D156F2EC0E36AD52A44DFEB1E61F7AD991D8C51056FFEDB162B4C0F283A12A88A3"
    "94DFF526AB7291CBB307CEABFCE0B1DFD5CD9508096D5B2B8B6DF5D671EF6377C0921CB23C270A70E2598E6FF89D19F1"
    "05ACC2D3F0CB35F29280E1386B6F64C4EF22E1E1F20D0CE8CFFB2249BD9A2137");
const Bytes kVectorMessage = tkr9k_test::Bytes("BC656747FA9EAFB3F0");
const Bytes kVectorSalt = tkr9k_test::Bytes("056F00985DE14D8EF5CEA9E82F8C27BEF720335E");
const Bytes kVectorSignature = tkr9k_test::Bytes(
    "4609793B23E9D09362DC21BB47DA0B4F3A7622649A47D464019B9AEAFE53359C178C91CD58BA6BCB78BE0346A7BC637F"
    "4B873D4BAB38EE661F199634C547A1AD8442E03DA015B136E543F7AB07C0C13E4225B8DE8CCE25D4F6EB8400F81F7E18"
    "33B7EE6E334D370964CA79FDB872B4D75223B5EEB08101591FB532D155A6DE87");

Bytes Sha1(const Bytes& data) {
  Bytes hash(20);
  EVP_Digest(data.data(), data.size(), hash.data(), nullptr, EVP_sha1(), nullptr);
  return hash;
}

TEST(RsaEncoding, PssEncodesThePublishedExample) {
  const tkrvx::EvpKey key = tkrvx::RsaPublicKey(kVectorModulus, tkr9k_test::Bytes("010001"));
  ASSERT_TRUE(key);
  const Bytes encoded = RawPublic(key.get(), kVectorSignature);
  const tkrvx::HashAlgorithm& sha1 = *tkrvx::FindHash(CKM_SHA_1);
  std::vector<CK_BYTE> block;
  ASSERT_TRUE(tkrvx::EncodePss(sha1, sha1, Sha1(kVectorMessage), kVectorSalt, 1024, block));
  EXPECT_EQ(Hex(block), Hex(encoded));
  EXPECT_FALSE(tkrvx::EncodePss(sha1, sha1, Sha1(kVectorMessage), Bytes(107), 1024, block));
  EXPECT_TRUE(tkrvx::EncodePss(sha1, sha1, Sha1(kVectorMessage), Bytes(106), 1024, block));
}

TEST(RsaEncoding, BitLengthIgnoresLeadingZeros) {
  EXPECT_EQ(tkrvx::BitLength(Bytes{0x00, 0x01, 0xFF}), 9u);
  EXPECT_EQ(tkrvx::BitLength(Bytes{0x80, 0x00}), 16u);
  EXPECT_EQ(tkrvx::BitLength(Bytes{0x00}), 0u);
}

using KnownAnswers = SessionTest;

// Without salt PSS is deterministic, like PKCS #1 v1.5: the card's
// signature must be OpenSSL's, byte for byte.
TEST_F(KnownAnswers, DeterministicSignaturesAreOpenSsls) {
  struct Expected {
    CK_MECHANISM_TYPE type;
    int padding;
  };
  const Bytes message(77, 0x42);
  for (const Expected expected :
       {Expected{CKM_SHA256_RSA_PKCS, RSA_PKCS1_PADDING}, Expected{CKM_SHA256_RSA_PKCS_PSS, RSA_PKCS1_PSS_PADDING}}) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pkey = nullptr;
    Bytes theirs(256);
    size_t len = theirs.size();
    ASSERT_EQ(EVP_DigestSignInit(context, &pkey, EVP_sha256(), nullptr, key2048.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(pkey, expected.padding), 1);
    if (expected.padding == RSA_PKCS1_PSS_PADDING) {
      ASSERT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(pkey, 0), 1);
    }
    ASSERT_EQ(EVP_DigestSign(context, theirs.data(), &len, message.data(), message.size()), 1);
    EVP_MD_CTX_free(context);

    const Mechanism mechanism(expected.type, CK_RSA_PKCS_PSS_PARAMS{CKM_SHA256, CKG_MGF1_SHA256, 0});
    const Mechanism plain(expected.type);
    ASSERT_EQ(Init(OperationKind::kSign, expected.padding == RSA_PKCS1_PADDING ? plain : mechanism, kPrivate2048),
              CKR_OK);
    Bytes ours;
    ASSERT_EQ(Sign(message, ours), CKR_OK);
    EXPECT_EQ(Hex(ours), Hex(theirs)) << expected.type;
  }
}

// A decrypted block, from the block OpenSSL's padding made of a secret.
using BlockDamage = std::function<void(Bytes& block)>;

struct PaddingCase {
  const char* name;
  bool oaep;  // the ciphertext is decrypted with OAEP, else with PKCS #1 v1.5
  bool madeWithOaep;
  BlockDamage damage;
};

const PaddingCase kPaddingCases[] = {
    {"Pkcs1FirstByteNotZero", false, false, [](Bytes& block) { block[0] = 0x01; }},
    {"Pkcs1BlockTypeOne", false, false, [](Bytes& block) { block[1] = 0x01; }},
    {"Pkcs1NoSeparator", false, false, [](Bytes& block) { std::fill(block.begin() + 2, block.end(), 0x11); }},
    {"Pkcs1PaddingTooShort", false, false,
     [](Bytes& block) {
       std::fill(block.begin() + 2, block.end(), 0x11);
       block[9] = 0x00;
     }},
    {"Pkcs1AllZero", false, false, [](Bytes& block) { std::fill(block.begin(), block.end(), 0x00); }},
    {"OaepFirstByteNotZero", true, true, [](Bytes& block) { block[0] = 0x01; }},
    {"OaepSeedChanged", true, true, [](Bytes& block) { block[5] ^= 0x01; }},
    {"OaepDataBlockChanged", true, true, [](Bytes& block) { block[block.size() - 1] ^= 0x01; }},
    {"Pkcs1BlockUnderOaep", true, false, [](Bytes&) {}},
    // One random OAEP block in about 600 is also a good PKCS #1 v1.5 block
    // (second byte 02, eight non-zero bytes, a zero later): such a block is
    // made into a bad one by its second byte.
    {"OaepBlockUnderPkcs1", false, true,
     [](Bytes& block) {
       if (block[1] == 0x02) block[1] = 0x03;
     }},
};

class PaddingFailures : public SessionTest, public ::testing::WithParamInterface<PaddingCase> {};

// Whatever is wrong with the block, the answer, the way to it and the card
// traffic are the same: the module gives away nothing of the plaintext.
TEST_P(PaddingFailures, AllAnswerTheSameAfterTheSameCardWork) {
  const PaddingCase& c = GetParam();
  const Mechanism oaep(CKM_RSA_PKCS_OAEP, CKM_SHA256, CKG_MGF1_SHA256, "");
  const Mechanism pkcs1(CKM_RSA_PKCS);
  ASSERT_EQ(Init(OperationKind::kEncrypt, c.madeWithOaep ? oaep : pkcs1, kPublic1024), CKR_OK);
  Bytes ciphertext;
  ASSERT_EQ(Encrypt(Bytes(16, 0x77), ciphertext), CKR_OK);
  Bytes block = RawPrivate(key1024.get(), ciphertext);
  c.damage(block);
  ciphertext = RawPublic(key1024.get(), block);

  ASSERT_EQ(Init(OperationKind::kDecrypt, c.oaep ? oaep : pkcs1, kPrivate1024), CKR_OK);
  card.TakeCommands();
  Bytes plain(128);
  CK_ULONG len = plain.size();
  EXPECT_EQ(crypto.Decrypt(*token, ciphertext.data(), ciphertext.size(), plain.data(), &len),
            CKR_ENCRYPTED_DATA_INVALID);
  EXPECT_FALSE(crypto.Active(OperationKind::kDecrypt));
  // The commands, without the data they carried.
  std::vector<std::string> heads;
  for (const std::string& command : card.TakeCommands()) heads.push_back(command.substr(0, 8));
  EXPECT_EQ(heads, (std::vector<std::string>{"00A40400", "80E62A01", "80E62A01", "002241B8", "002A8680"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, PaddingFailures, ::testing::ValuesIn(kPaddingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace p11_test
