/*
 * Checks the settings record first in memory, through DecodeSettings and EncodeSettings, and then
 * on disk through SettingsFile in a temporary directory. The record is two little-endian 32-bit
 * values, the hide flag and the language id. Short or missing input leads to defaults, and the
 * hide value is passed on as stored.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/manager_settings.h"
#include "support/temp_dir.h"

namespace {

std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

struct DecodeCase {
  std::string bytes;
  // The stored number, not a boolean: 2 is expected to come back as 2.
  uint32_t hide;
  uint32_t language;
};

TEST(ManagerSettings, DecodesLittleEndianFields) {
  // Language bytes 04 08 00 00 read as 0x00000804 = 2052, and 09 04 00 00 as 0x00000409 = 1033.
  const DecodeCase cases[] = {
      {Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0}), 0, 1033},
      {Bytes({1, 0, 0, 0, 0x04, 0x08, 0, 0}), 1, 2052},
      {Bytes({1, 0, 0, 0}), 1, 1033},                          // 4 bytes: language defaults
      {Bytes({0, 0, 0, 0, 0, 0, 0, 0}), 0, 1033},              // language 0 reads as 1033
      {Bytes({2, 0, 0, 0, 0x04, 0x08, 0, 0, 0xAA, 0xBB}), 2, 2052},  // tail ignored
      {Bytes({0x01, 0x02}), 0, 1033},                          // too short: defaults
  };
  for (const DecodeCase& c : cases) {
    const std::vector<unsigned char> bytes(c.bytes.begin(), c.bytes.end());
    const ManagerSettings settings = DecodeSettings(bytes);
    EXPECT_EQ(settings.hideEmptySlots, c.hide) << testing::PrintToString(bytes);
    EXPECT_EQ(settings.languageId, c.language) << testing::PrintToString(bytes);
  }
}

TEST(ManagerSettings, EncodesEightLittleEndianBytes) {
  // The four bytes of the language all differ, so a wrong byte order would show.
  const auto bytes = EncodeSettings({1, 0x12345678});
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Bytes({1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));
}

TEST(SettingsFile, FirstReadCreatesTheDefaultRecord) {
  TempDir dir;
  SettingsFile file(dir.File("KeyvaneMgr.cfg"));
  const ManagerSettings settings = file.Read();
  EXPECT_EQ(settings.hideEmptySlots, 0u);
  EXPECT_EQ(settings.languageId, 1033u);
  EXPECT_EQ(dir.Read("KeyvaneMgr.cfg"), Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0}));
}

TEST(SettingsFile, WriteOverwritesTheHeadAndKeepsALongerTail) {
  TempDir dir;
  dir.Write("KeyvaneMgr.cfg", Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0, 'x', 'y'}));
  SettingsFile file(dir.File("KeyvaneMgr.cfg"));
  ManagerSettings settings = file.Read();
  settings.hideEmptySlots = 1;
  settings.languageId = 2052;
  ASSERT_TRUE(file.Write(settings));
  // Ten bytes before and ten after. A write that truncated the file would lose the last two.
  EXPECT_EQ(dir.Read("KeyvaneMgr.cfg"), Bytes({1, 0, 0, 0, 0x04, 0x08, 0, 0, 'x', 'y'}));
}

TEST(SettingsFile, UnwritableLocationFallsBackToDefaults) {
  SettingsFile file("/nonexistent-directory/KeyvaneMgr.cfg");
  // Read gives the defaults without reporting the failure. Only Write tells the caller that
  // nothing was stored.
  const ManagerSettings settings = file.Read();
  EXPECT_EQ(settings.languageId, 1033u);
  EXPECT_FALSE(file.Write(settings));
}

}  // namespace
