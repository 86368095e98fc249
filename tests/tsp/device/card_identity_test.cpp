// SPDX-License-Identifier: Apache-2.0
// Random numbers, identity data and the fixed token properties.
#include <cstring>

#include "card_fixture.h"

namespace card_test {
namespace {

using IdentityTest = CardTest;

// Checks the random number call, the identity values and the fixed properties of a token,
// including their sizes and the codes for bad arguments. Values set through the personalisation
// options or Setting must come back in the byte layout the property defines. Where a property must
// be answered without asking the card, the trace is cleared after opening and has to stay empty.
// Twenty random bytes, for instance, take three challenges of eight.
TEST_F(IdentityTest, RandomBytesComeEightPerChallenge) {
  CreateToken(USBSIM_PERSONALISED);
  Open();
  ClearTrace();
  std::vector<uint8_t> random(20, 0);
  uint32_t length = 20;
  ASSERT_EQ(TSPGenRandom(m_handle, &length, random.data()), TR_OK);
  EXPECT_EQ(Commands(), std::vector<std::string>(3, "0084000008"));
  EXPECT_NE(random, std::vector<uint8_t>(20, 0));
  length = 0;
  EXPECT_EQ(TSPGenRandom(m_handle, &length, random.data()), TR_ARGUMENTS_BAD);
  length = 4;
  EXPECT_EQ(TSPGenRandom(m_handle, &length, nullptr), TR_ARGUMENTS_BAD);
}

TEST_F(IdentityTest, SerialNumberAndTokenId) {
  const uint8_t serial[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  usbsim_personalisation options{};
  options.serial = serial;
  CreateToken(USBSIM_PERSONALISED, &options);
  Open();
  std::vector<uint8_t> value;
  ASSERT_EQ(Property(2, value, 8), TR_OK);
  EXPECT_EQ(Hex(value), "1032547698BADCFE");

  ASSERT_EQ(Property(4, value, 130), TR_OK);
  // The 130 bytes are two blocks of 65, each a length byte followed by room for 64 bytes. Both
  // hold the same 18 bytes, hence the lengths at 0 and 65 and the data at 1 and 66.
  ASSERT_EQ(value.size(), 130u);
  const std::string atr = "003B0F0000544B5215393030300001020304";
  EXPECT_EQ(value[0], 18);
  EXPECT_EQ(Hex(value.data() + 1, 18), atr);
  EXPECT_EQ(value[65], 18);
  EXPECT_EQ(Hex(value.data() + 66, 18), atr);
}

struct CosCase {
  long version;
  uint32_t rv;
  std::string bytes;
};

class CosVersionTest : public CardTest, public ::testing::WithParamInterface<CosCase> {};

// Each nibble of the version becomes a byte of its own and the pair is given twice: 0x23 turns
// into 02 03 02 03. Version 0 is reported as not supported.
TEST_P(CosVersionTest, VersionNibblesTwice) {
  CreateToken(USBSIM_PERSONALISED);
  // Set before Open, because the later query sends the card no command, as the empty trace at the
  // end confirms.
  Setting("cos_version", GetParam().version);
  Open();
  ClearTrace();
  std::vector<uint8_t> value;
  EXPECT_EQ(Property(17, value, 4), GetParam().rv);
  // After a refusal the vector still holds its filler, so there are no bytes to compare.
  if (GetParam().rv == TR_OK) {
    EXPECT_EQ(Hex(value), GetParam().bytes);
  }
  EXPECT_TRUE(Commands().empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, CosVersionTest,
                         ::testing::Values(CosCase{0x23, TR_OK, "02030203"}, CosCase{0x15, TR_OK, "01050105"},
                                           CosCase{0x00, TR_NOT_SUPPORTED, ""}));

TEST_F(IdentityTest, OemIdOnOldAndNewCards) {
  const uint8_t oem[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  usbsim_personalisation options{};
  options.oem_id = oem;
  CreateToken(USBSIM_PERSONALISED, &options);
  Open();
  std::vector<uint8_t> value;
  ASSERT_EQ(Property(14, value, 4), TR_OK);
  EXPECT_EQ(Hex(value), "A1B2C3D4");
  // Changed while the handle is open: the second query must give the new result, which shows that
  // the id is not remembered from the first.
  Setting("oem_id", 0);  // 6D 00: the card predates OEM ids
  ASSERT_EQ(Property(14, value, 4), TR_OK);
  EXPECT_EQ(Hex(value), "00000000");
}

struct FixedCase {
  uint32_t id;
  std::string hex;
};

class FixedPropertyTest : public CardTest, public ::testing::WithParamInterface<FixedCase> {};

// Goes through the three ways to call: a null buffer to learn the size, a buffer one byte short,
// and one that fits. The needed size is reported in each of them, also with the error.
TEST_P(FixedPropertyTest, ExactValueAndSizeRules) {
  const FixedCase& c = GetParam();
  CreateToken(USBSIM_PERSONALISED);
  Open();
  ClearTrace();
  // Two hex digits make one byte, so 00800000 stands for a value of 4 bytes.
  const uint32_t size = static_cast<uint32_t>(c.hex.size() / 2);
  uint32_t reported = 0;
  EXPECT_EQ(TSPGetProperty(m_handle, c.id, nullptr, &reported), TR_OK);
  EXPECT_EQ(reported, size);
  // Four spare bytes of filler follow the value, so a write past its end can be noticed.
  std::vector<uint8_t> value(size + 4, 0xCC);
  // The size passed in is what counts: the buffer itself is large enough, yet the call must go by
  // the smaller number.
  reported = size - 1;
  EXPECT_EQ(TSPGetProperty(m_handle, c.id, value.data(), &reported), TR_BUFFER_TOO_SMALL);
  EXPECT_EQ(reported, size);
  reported = size;
  ASSERT_EQ(TSPGetProperty(m_handle, c.id, value.data(), &reported), TR_OK);
  EXPECT_EQ(reported, size);
  EXPECT_EQ(Hex(value.data(), size), c.hex);
  EXPECT_EQ(value[size], 0xCC);  // nothing written beyond
  EXPECT_TRUE(Commands().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ids, FixedPropertyTest,
    ::testing::Values(FixedCase{1, "00800000"}, FixedCase{5, "FFFFFFFFFFFFFF00FFFFFFFFFFFF000000"},
                      FixedCase{6, "48616C6379726120546563686E6F6C6F6769657320436F2E2C204C74642E2020"},
                      FixedCase{8, "E8030000"}, FixedCase{9, "02000000"}, FixedCase{10, "E8030000"},
                      FixedCase{11, "02000000"}, FixedCase{12, "546F6B726139303030"}));

TEST_F(IdentityTest, InvalidPropertyIds) {
  CreateToken(USBSIM_PERSONALISED);
  Open();
  uint8_t value[256];
  // Takes the ids next to valid ones, such as 15 and 16 between 14 and 17, and both ends of the
  // range.
  for (uint32_t id : {0u, 15u, 16u, 18u, 0xFFFFFFFFu}) {
    // Set anew in each round, because the call may change it.
    uint32_t size = sizeof value;
    EXPECT_EQ(TSPGetProperty(m_handle, id, value, &size), TR_ARGUMENTS_BAD) << id;
  }
  uint32_t size = sizeof value;
  // This handle was never given out by TSPInitialize. It must be recognized as unknown, since
  // using it as a pointer would touch an arbitrary address. The code says that the token is not
  // present although one is open.
  EXPECT_EQ(TSPGetProperty(reinterpret_cast<TSP_HANDLE>(0x1234), 1, value, &size), TR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(TSPSetProperty(reinterpret_cast<TSP_HANDLE>(0x1234), 3, value, 32), TR_TOKEN_NOT_PRESENT);
}

}  // namespace
}  // namespace card_test
