// SPDX-License-Identifier: Apache-2.0
// A few card operations with responses split into pieces of 1, 16 and 256
// bytes: whatever the card holds back has to come through GET RESPONSE.
#include <numeric>

#include "card_fixture.h"

namespace card_test {
namespace {

// Runs the same card operations three times against a simulated personalised token, once for each
// response split size given at the end. SetUp creates the token, sets the split size, opens it and
// changes to the PKI application, so the tests start from a ready m_handle. They then write or
// read through the public TSP calls and compare the content, so a lost, repeated or misplaced
// piece shows as wrong data.
class SplitSizeTest : public CardTest, public ::testing::WithParamInterface<long> {
 protected:
  void SetUp() override {
    CreateToken(USBSIM_PERSONALISED);
    // Set before Open, so opening and changing application already run with split responses.
    Setting("split_size", GetParam());
    Open();
    ASSERT_EQ(TSPChangeToPKIApp(m_handle), TR_OK);
  }
};

TEST_P(SplitSizeTest, SelectsAndReadsTheLabel) {
  std::vector<uint8_t> label;
  ASSERT_EQ(Property(3, label, 32), TR_OK);
  // The label fills its 32-byte field: 9 characters and 23 spaces.
  EXPECT_EQ(std::string(label.begin(), label.end()), "Tokra9000" + std::string(23, ' '));
}

TEST_P(SplitSizeTest, ReadsWhatWasWrittenToADataArea) {
  std::vector<uint8_t> written(500);
  // Values run from 7 to 255 at index 248, then wrap to 0 at index 249.
  std::iota(written.begin(), written.end(), uint8_t{7});
  _TSP_FILE_INFO info{};
  ASSERT_EQ(TSPOpenFile(m_handle, 2, &info), TR_OK);
  EXPECT_EQ(info.ulFileSize, 4096u);
  uint32_t length = static_cast<uint32_t>(written.size());
  ASSERT_EQ(TSPWriteBinary(m_handle, 0x100, &length, written.data()), TR_OK);
  std::vector<uint8_t> read(written.size());
  ASSERT_EQ(TSPReadBinary(m_handle, 0x100, &length, read.data()), TR_OK);
  EXPECT_EQ(read, written);
}

TEST_P(SplitSizeTest, ProtectedCommandGetsItsWholeChallenge) {
  ASSERT_EQ(VerifyUserPin(kUserPin), TR_OK);
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(TSPWriteKey(m_handle, 0x0A, TSP_KEY_SSF33, key), TR_OK);
  std::vector<uint8_t> plain(32, 0x5A), cipher(32), back(32);
  uint32_t length = 32;
  ASSERT_EQ(TSPEncrypt(m_handle, 0x0A, TSP_MECH_SSF33, plain.data(), 32, cipher.data(), &length), TR_OK);
  ASSERT_EQ(TSPDecrypt(m_handle, 0x0A, TSP_MECH_SSF33, cipher.data(), 32, back.data(), &length), TR_OK);
  EXPECT_NE(cipher, plain);
  EXPECT_EQ(back, plain);
}

TEST_P(SplitSizeTest, ReadsThePinCounters) {
  // The failed attempt comes first, so the counters are read after one has been used.
  EXPECT_EQ(VerifyUserPin("0000"), TR_PIN_INCORRECT);
  std::vector<uint8_t> info;
  ASSERT_EQ(Property(7, info, 8), TR_OK);
  EXPECT_EQ(Hex(std::vector<uint8_t>(info.begin(), info.begin() + 4)), "05050302");
}

TEST_P(SplitSizeTest, ReadsA2048BitPublicKey) {
  std::vector<uint8_t> modulus(256), exponent = {0x01, 0x00, 0x01};
  // Starting at 0x80 sets the top bit, which makes this a full 2048-bit modulus; the values wrap
  // to 0 at index 128, so each byte value occurs once.
  std::iota(modulus.begin(), modulus.end(), uint8_t{0x80});
  _TSP_PUBLIC_KEY written{256, 3, modulus.data(), exponent.data()};
  ASSERT_EQ(TSPWriteKey(m_handle, 4, TSP_KEY_RSA_PUBLIC, &written), TR_OK);
  std::vector<uint8_t> readModulus(256), readExponent(4);
  // The exponent length goes in as 4, the room available, and must come back as 3 for the
  // comparison below to give 010001.
  _TSP_PUBLIC_KEY read{256, 4, readModulus.data(), readExponent.data()};
  ASSERT_EQ(TSPReadKey(m_handle, 4, TSP_KEY_RSA_PUBLIC, &read), TR_OK);
  ASSERT_EQ(read.ulModulusLen, 256u);
  EXPECT_EQ(readModulus, modulus);
  EXPECT_EQ(Hex(readExponent.data(), read.ulExponentLen), "010001");
}

INSTANTIATE_TEST_SUITE_P(Sizes, SplitSizeTest, ::testing::Values(1, 16, 256));

}  // namespace
}  // namespace card_test
