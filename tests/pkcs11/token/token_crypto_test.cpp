// SPDX-License-Identifier: Apache-2.0
// The card's key pair generation, its private-key operation and its random
// numbers, as the token layer drives them, with the card commands they cost.
#include <algorithm>
#include <string>

#include <openssl/rsa.h>

#include "crypto/host_rsa.h"
#include "crypto/rsa_encoding.h"
#include "token_fixture.h"

namespace p11_test {
namespace {

using TokenCrypto = TokenTest;

struct GenerationCase {
  const char* name;
  CK_ULONG bits;
  long keygenMs;  // the card's time for the generation
};

class KeyGeneration : public TokenTest, public ::testing::WithParamInterface<GenerationCase> {};

// The pair lands in the record asked for, and the card then signs with a
// key whose public half is the one read back.
TEST_P(KeyGeneration, GeneratesInTheRecordAndReadsThePublicKeyBack) {
  card.Set("keygen_ms", GetParam().keygenMs);
  std::vector<CK_BYTE> modulus;
  std::vector<CK_BYTE> exponent;
  ASSERT_EQ(token->GenerateKeyPair(5, GetParam().bits, modulus, exponent), CKR_OK);
  EXPECT_EQ(tkrvx::BitLength(modulus), GetParam().bits);
  EXPECT_EQ(modulus.size(), GetParam().bits / 8);
  EXPECT_EQ(exponent, (std::vector<CK_BYTE>{0x01, 0x00, 0x01}));
  EXPECT_EQ(CommandsStartingWith("00460000"), 1u);

  std::vector<CK_BYTE> block(modulus.size(), 0x00);
  block.back() = 0x2A;
  std::vector<CK_BYTE> signature(modulus.size());
  ASSERT_EQ(token->PrivateKeyOperation(5, tkrvx::kRsaRaw, block, signature), CKR_OK);
  const tkrvx::EvpKey key = tkrvx::RsaPublicKey(modulus, exponent);
  tkrvx::HostPadding raw;
  raw.padding = RSA_NO_PADDING;
  EXPECT_TRUE(tkrvx::HostVerify(key.get(), raw, block, signature));
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyGeneration,
                         ::testing::Values(GenerationCase{"Smallest", 512, 0}, GenerationCase{"Usual", 1024, 0},
                                           GenerationCase{"Largest", 2048, 0},
                                           // Four minutes of card time: the library waits up to five.
                                           GenerationCase{"SlowCard", 512, 240000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TokenCrypto, AGenerationTheCardRefusesIsADeviceError) {
  std::vector<CK_BYTE> modulus;
  std::vector<CK_BYTE> exponent;
  EXPECT_EQ(token->GenerateKeyPair(5, 4096, modulus, exponent), CKR_DEVICE_ERROR);
  EXPECT_EQ(token->GenerateKeyPair(9, 1024, modulus, exponent), CKR_DEVICE_ERROR);
  EXPECT_TRUE(modulus.empty());
}

// Entering the application, the library's two modulus reads, the security
// environment and the operation.
TEST_F(TokenCrypto, APrivateKeyOperationCostsFiveCommands) {
  std::vector<CK_BYTE> block(128, 0x00);
  std::vector<CK_BYTE> out(128);
  ASSERT_EQ(token->PrivateKeyOperation(0, tkrvx::kRsaRaw, block, out), CKR_OK);
  std::vector<std::string> heads;
  for (const std::string& command : card.TakeCommands()) heads.push_back(command.substr(0, 8));
  EXPECT_EQ(heads, (std::vector<std::string>{"00A40400", "80E62A01", "80E62A01", "002241B8", "002A8680"}));
}

struct RandomCase {
  const char* name;
  CK_ULONG len;
  size_t challenges;  // GET CHALLENGE commands of eight bytes each
};

class RandomNumbers : public TokenTest, public ::testing::WithParamInterface<RandomCase> {};

// Long requests go in parts of 256 bytes, so other processes get the card
// between them.
TEST_P(RandomNumbers, ComeFromTheCardsChallenges) {
  std::vector<CK_BYTE> data(GetParam().len + 1, 0x00);
  ASSERT_EQ(token->GenerateRandom(data.data(), GetParam().len), CKR_OK);
  EXPECT_EQ(CommandsStartingWith("0084000008"), GetParam().challenges);
  EXPECT_EQ(data.back(), 0x00);  // nothing beyond the length asked for
  if (GetParam().len >= 16) {
    EXPECT_NE(std::count(data.begin(), data.end(), 0x00), std::ssize(data));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomNumbers,
                         ::testing::Values(RandomCase{"None", 0, 0}, RandomCase{"OneByte", 1, 1},
                                           RandomCase{"TwentyBytes", 20, 3}, RandomCase{"OnePart", 256, 32},
                                           RandomCase{"ThreeParts", 600, 32 + 32 + 11}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TokenCrypto, ATokenPulledOutIsRemovedForEveryOperation) {
  ASSERT_EQ(usbsim_remove_token(card.StatePath().c_str()), 0);
  std::vector<CK_BYTE> data(128);
  std::vector<CK_BYTE> modulus;
  std::vector<CK_BYTE> exponent;
  EXPECT_EQ(token->GenerateRandom(data.data(), 8), CKR_DEVICE_REMOVED);
  EXPECT_EQ(token->PrivateKeyOperation(0, tkrvx::kRsaRaw, data, data), CKR_DEVICE_REMOVED);
  EXPECT_EQ(token->GenerateKeyPair(5, 512, modulus, exponent), CKR_DEVICE_REMOVED);
}

}  // namespace
}  // namespace p11_test
