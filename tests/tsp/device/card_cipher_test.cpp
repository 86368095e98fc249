// SPDX-License-Identifier: Apache-2.0
// The on-card block ciphers and the mechanism list.
#include <cstring>
#include <numeric>

#include "card_fixture.h"

namespace card_test {
namespace {

// Tests built on this call StartWithKeys first and then see an empty trace, so Commands() holds
// just the traffic of the call under test.
class CipherTest : public CardTest {
 protected:
  // Settings go in before Open, because the card version is picked up while opening. A failed
  // ASSERT in here ends just this helper; the calling test body still runs on.
  void StartWithKeys(long cosVersion) {
    CreateToken(USBSIM_PERSONALISED);
    Setting("cos_version", cosVersion);
    // A factory-personalised token: cipher key records besides SSF33 key 0x0A.
    Setting("ssf33_keys", 1 << 3);
    // Bit n stands for a record with key index n, so this gives SCB2 records 5 and 16. Record 5
    // takes the test key below and 16 serves KeyInstallationChecks. Writing to an index without a
    // record returns TR_KEY_NOT_FOUND.
    Setting("scb2_keys", 1 << 5 | 1 << 16);
    Open();
    // Key writes are protected by the application's maintenance key and need the user PIN.
    ASSERT_EQ(TSPChangeToPKIApp(m_handle), TR_OK);
    ASSERT_EQ(VerifyUserPin(kUserPin), TR_OK);
    ASSERT_EQ(TSPWriteKey(m_handle, 3, TSP_KEY_SSF33, kSsf33Key), TR_OK);
    ASSERT_EQ(TSPWriteKey(m_handle, 5, TSP_KEY_SCB2, kScb2Key), TR_OK);
    ClearTrace();
  }
  // TSPWriteKey takes no length, so each array must have the full size of its type: 16 bytes for
  // SSF33 and 32 for SCB2.
  static constexpr uint8_t kSsf33Key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  static constexpr uint8_t kScb2Key[32] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A,
                                           0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35,
                                           0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
};

// One encryption and the command headers it must produce. The length is a multiple of the 16-byte
// block, since other lengths are refused before anything is sent.
struct ChunkCase {
  long cosVersion;
  uint32_t mechanism;
  uint32_t keyIndex;
  uint32_t length;
  std::vector<std::string> headers;  // CLA INS P1 P2 Lc of each command
};

class CipherChunkTest : public CipherTest, public ::testing::WithParamInterface<ChunkCase> {};

// Only the encryption is checked command by command; decryption is checked by its result. The
// headers must be collected before TSPDecrypt runs, because Commands() keeps adding to the same
// list.
TEST_P(CipherChunkTest, ChunksFollowTheCardVersion) {
  const ChunkCase& c = GetParam();
  StartWithKeys(c.cosVersion);
  std::vector<uint8_t> plain(c.length);
  // The byte values wrap at 256, which 96- and 240-byte chunks do not divide, so neighbouring
  // chunks differ and a swapped or repeated one would show up.
  std::iota(plain.begin(), plain.end(), uint8_t{3});
  std::vector<uint8_t> cipher(c.length);
  uint32_t length = c.length;
  ASSERT_EQ(TSPEncrypt(m_handle, c.keyIndex, c.mechanism, plain.data(), c.length, cipher.data(), &length), TR_OK);
  EXPECT_EQ(length, c.length);
  std::vector<std::string> headers;
  // Ten hex digits are the five header bytes; the encrypted payload behind them is left out.
  for (const std::string& command : Commands()) headers.push_back(command.substr(0, 10));
  EXPECT_EQ(headers, c.headers);
  EXPECT_NE(cipher, plain);

  std::vector<uint8_t> back(c.length);
  // The length is both capacity and result, so it is set again before the second call.
  length = c.length;
  ASSERT_EQ(TSPDecrypt(m_handle, c.keyIndex, c.mechanism, cipher.data(), c.length, back.data(), &length), TR_OK);
  EXPECT_EQ(back, plain);
  EXPECT_EQ(length, c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CipherChunkTest,
    ::testing::Values(ChunkCase{0x15, TSP_MECH_SSF33, 3, 48, {"00400D0330"}},
                      ChunkCase{0x15, TSP_MECH_SSF33, 3, 496, {"00400D0FF0", "00400D0FF0", "00400D0110"}},
                      ChunkCase{0x14,
                                TSP_MECH_SSF33,
                                3,
                                496,
                                {"00400D0660", "00400D0660", "00400D0660", "00400D0660", "00400D0660", "00400D0110"}},
                      ChunkCase{0x14, TSP_MECH_SCB2, 5, 192, {"0042150660", "0042150660"}},
                      ChunkCase{0x23, TSP_MECH_SCB2, 5, 240, {"0042150FF0"}}));

TEST_F(CipherTest, LengthChecksAndSizeQueriesSendNothing) {
  StartWithKeys(0x15);
  std::vector<uint8_t> data(32, 1);
  std::vector<uint8_t> out(32);
  uint32_t length = 32;
  // 20 is not a multiple of 16.
  EXPECT_EQ(TSPEncrypt(m_handle, 3, TSP_MECH_SSF33, data.data(), 20, out.data(), &length), TR_ARGUMENTS_BAD);
  length = 0;
  // A null output buffer is a size query: it succeeds and reports 32 even though the length came
  // in as 0.
  EXPECT_EQ(TSPEncrypt(m_handle, 3, TSP_MECH_SSF33, data.data(), 32, nullptr, &length), TR_OK);
  EXPECT_EQ(length, 32u);
  length = 16;
  EXPECT_EQ(TSPEncrypt(m_handle, 3, TSP_MECH_SSF33, data.data(), 32, out.data(), &length), TR_BUFFER_TOO_SMALL);
  // A buffer that is too small also gets the needed size back, so a caller can retry with it.
  EXPECT_EQ(length, 32u);
  length = 16;
  // Key 3 has no SCB2 record in this setup, yet the buffer error comes back: the size is judged
  // before the card is asked about the key.
  EXPECT_EQ(TSPDecrypt(m_handle, 3, TSP_MECH_SCB2, data.data(), 32, out.data(), &length), TR_BUFFER_TOO_SMALL);
  length = 32;
  // This value is in the mechanism list (kSsf33 below) but is not accepted here as a mechanism.
  // The buffer is large enough, so the mechanism alone decides the result.
  EXPECT_EQ(TSPEncrypt(m_handle, 3, 0x80000021, data.data(), 32, out.data(), &length), TR_NOT_SUPPORTED);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(CipherTest, KeyInstallationChecks) {
  StartWithKeys(0x15);
  const uint8_t key[32] = {};
  EXPECT_EQ(TSPWriteKey(m_handle, 17, TSP_KEY_SSF33, key), TR_ARGUMENTS_BAD);
  EXPECT_EQ(TSPWriteKey(m_handle, 0, TSP_KEY_SCB2, key), TR_ARGUMENTS_BAD);
  // Cut down to one byte, 0x101 would become the valid index 1, so this shows that the full 32-bit
  // value is checked.
  EXPECT_EQ(TSPWriteKey(m_handle, 0x101, TSP_KEY_SSF33, key), TR_ARGUMENTS_BAD);
  EXPECT_EQ(TSPWriteKey(m_handle, 1, 5, key), TR_ARGUMENTS_BAD);
  EXPECT_TRUE(Commands().empty());
  // The device methods take an explicit key length, which TSPWriteKey has no argument for, so
  // wrong sizes can only be tried here.
  EXPECT_EQ(Device().cmd_SSF33_AppendKey(1, key, 15), TR_KEY_SIZE_RANGE);
  EXPECT_EQ(Device().cmd_SCB2_AppendKey(1, key, 16), TR_KEY_SIZE_RANGE);
  EXPECT_EQ(TSPWriteKey(m_handle, 16, TSP_KEY_SCB2, key), TR_OK);
  const std::vector<std::string> commands = CommandsWithoutChallenges();
  // The trace has run since StartWithKeys, so a single command also proves that the two wrong key
  // sizes sent nothing.
  ASSERT_EQ(commands.size(), 1u);
  // 34 record bytes: Lc + record encrypted to 40 bytes, plus the MAC.
  EXPECT_EQ(commands[0].substr(0, 10), "84F431102C");
}

TEST_F(CardTest, KeyInstallationNeedsAnExistingRecordAndTheUserPin) {
  StartInApp();
  const uint8_t key[32] = {};
  struct Case {
    uint32_t index;
    uint32_t type;
    bool verified;
    uint32_t rv;
  };
  // Order matters: a verified PIN stays in force on the card, so the unverified case has to come
  // first.
  const Case cases[] = {
      {0x0A, TSP_KEY_SSF33, false, TR_DEVICE_ERROR},  // 69 82
      {0x0A, TSP_KEY_SSF33, true, TR_OK},             // the record personalisation appends
      {0x03, TSP_KEY_SSF33, true, TR_KEY_NOT_FOUND},  // 6A 88
      {0x01, TSP_KEY_SCB2, true, TR_KEY_NOT_FOUND},
  };
  for (const Case& c : cases) {
    if (c.verified) {
      ASSERT_EQ(VerifyUserPin(kUserPin), TR_OK);
    }
    EXPECT_EQ(TSPWriteKey(m_handle, c.index, c.type, key), c.rv) << c.index << " " << c.type;
  }
}

// Key 10 is the record that personalisation adds, so the missing algorithm, not a missing key, is
// what gets reported. Input and output share one buffer. The two ciphers are switched separately,
// hence SCB2 still passes its test.
TEST_F(CipherTest, MissingAlgorithmIsReported) {
  CreateToken(USBSIM_PERSONALISED);
  Setting("ssf33", 0);
  Open();
  std::vector<uint8_t> data(16, 1);
  uint32_t length = 16;
  EXPECT_EQ(TSPEncrypt(m_handle, 10, TSP_MECH_SSF33, data.data(), 16, data.data(), &length), TR_SSF33_ABSENT);
  EXPECT_EQ(Device().cmd_SSF33_AlgoTest(), TR_SSF33_ABSENT);
  EXPECT_EQ(Device().cmd_SCB2_AlgoTest(), TR_OK);
}

// The types are listed in the order in which the token must return them.
struct MechanismCase {
  bool ssf33;
  bool scb2;
  std::vector<uint32_t> types;
};

class MechanismListTest : public CardTest, public ::testing::WithParamInterface<MechanismCase> {};

TEST_P(MechanismListTest, ListsRsaAndThePresentCiphers) {
  const MechanismCase& c = GetParam();
  CreateToken(USBSIM_PERSONALISED);
  Setting("ssf33", c.ssf33);
  Setting("scb2", c.scb2);
  Open();
  ClearTrace();
  std::vector<uint8_t> list;
  ASSERT_EQ(Property(13, list, 224), TR_OK);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"0040000001", "0042000001"}));
  ASSERT_EQ(list.size(), c.types.size() * 16);
  for (size_t i = 0; i < c.types.size(); ++i) {
    uint32_t type = 0;
    std::memcpy(&type, list.data() + 16 * i, 4);
    EXPECT_EQ(type, c.types[i]) << i;
  }
  // The first entry in full: key-pair generation, 512 to 2048 bits.
  EXPECT_EQ(Hex(list.data(), 16),
            "00000000"
            "00020000"
            "00080000"
            "01000100");
}

const std::vector<uint32_t> kRsa = {0, 1, 3, 4, 5, 6};
// The first list is taken by value, so appending leaves kRsa unchanged for the other cases.
std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The test compares position by position, so the unsorted order, with 25 ahead of 24, is part of
// the expectation.
const std::vector<uint32_t> kSsf33 = {0x80000021, 0x80000023, 0x80000025, 0x80000024};
const std::vector<uint32_t> kScb2 = {0x80000028, 0x8000002A, 0x8000002C, 0x8000002B};

INSTANTIATE_TEST_SUITE_P(Cards, MechanismListTest,
                         ::testing::Values(MechanismCase{false, false, kRsa},
                                           MechanismCase{true, false, Join(kRsa, kSsf33)},
                                           MechanismCase{false, true, Join(kRsa, kScb2)},
                                           MechanismCase{true, true, Join(Join(kRsa, kSsf33), kScb2)}));

// The size rules assume the full list of 6 RSA and 2 * 4 cipher entries, 14 * 16 = 224 bytes.
// Without SCB2 the result is only 10 * 16 = 160 bytes, yet a buffer of 160 is refused before the
// card is asked.
TEST_F(CardTest, MechanismListBufferRulesIgnoreWhatTheCardHas) {
  CreateToken(USBSIM_PERSONALISED);
  Setting("scb2", 0);
  Open();
  ClearTrace();
  uint32_t size = 0;
  EXPECT_EQ(TSPGetProperty(m_handle, 13, nullptr, &size), TR_OK);
  EXPECT_EQ(size, 224u);
  std::vector<uint8_t> list;
  EXPECT_EQ(Property(13, list, 160), TR_BUFFER_TOO_SMALL);
  EXPECT_TRUE(Commands().empty());
  ASSERT_EQ(Property(13, list, 224), TR_OK);
  EXPECT_EQ(list.size(), 160u);
}

}  // namespace
}  // namespace card_test
