// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "views/info_rows.h"

namespace {

// Checks the display text that the views build for one slot, without opening a window or loading a
// module. ReadyToken fills a SlotState by hand for a readable token, and the tests hand it, or a
// copy with single fields changed, to the label, status and row functions. The results are
// compared as literal text, so wording, row order and number format are part of what is fixed
// here. The values are picked to show formatting: minor version 5 must come out as "05", and the
// two session limits use special Cryptoki constants.
SlotState ReadyToken() {
  SlotState state;
  state.slotDescription = "Reader 1";
  state.slotManufacturer = "Tokra";
  state.slotFlags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
  state.slotHardwareVersion = {1, 5};
  state.slotFirmwareVersion = {2, 10};
  state.tokenPresent = true;
  state.tokenInfoValid = true;
  state.label = "My Token";
  state.model = "Tokra9000";
  state.serialNumber = "0001020304050607";
  state.utcTime = "2026121506000000";
  state.tokenFlags = CKF_RNG | CKF_LOGIN_REQUIRED;
  state.maxSessionCount = CK_UNAVAILABLE_INFORMATION;
  state.maxRwSessionCount = CK_EFFECTIVELY_INFINITE;
  state.maxPinLen = 16;
  state.minPinLen = 4;
  state.totalPublicMemory = 32768;
  state.freePublicMemory = 30000;
  state.totalPrivateMemory = 16384;
  state.freePrivateMemory = 16000;
  state.tokenHardwareVersion = {3, 0};
  state.tokenFirmwareVersion = {4, 12};
  return state;
}

TEST(SlotLabel, FollowsTheTokenState) {
  SlotState state = ReadyToken();
  const SlotLabel ready = tokra::MakeSlotLabel(state);
  EXPECT_EQ(ready.label, "Reader 1 [My Token]");
  EXPECT_TRUE(ready.recognised);
  EXPECT_TRUE(ready.present);
  EXPECT_EQ(tokra::SlotStatusText(state), "Token is inserted and ready to use");

  // The label "My Token" stays in the state, so this shows that tokenInfoValid decides whether it
  // is used, not whether it is empty.
  state.tokenInfoValid = false;
  const SlotLabel unreadable = tokra::MakeSlotLabel(state);
  EXPECT_EQ(unreadable.label, "Reader 1 <Card not recognized>");
  EXPECT_FALSE(unreadable.recognised);
  EXPECT_TRUE(unreadable.present);
  EXPECT_EQ(tokra::SlotStatusText(state), "Token is inserted but cannot be recognized");

  // Both flags are now false. The text must change from "not recognized" to "not found", so
  // absence takes precedence over unreadable token data.
  state.tokenPresent = false;
  const SlotLabel empty = tokra::MakeSlotLabel(state);
  EXPECT_EQ(empty.label, "Reader 1 <Card not found>");
  EXPECT_FALSE(empty.recognised);
  EXPECT_FALSE(empty.present);
  EXPECT_EQ(tokra::SlotStatusText(state), "<Card not found>");
}

TEST(InfoRows, SlotRows) {
  const std::vector<InfoRow> rows = tokra::SlotInfoRows(ReadyToken());
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"Description", "Reader 1"},
      {"Manufacturer", "Tokra"},
      {"Flags", "[0x00000007] CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT"},
      {"Hardware Version", "1.05"},
      {"Firmware Version", "2.10"},
  };
  // A fatal check, because the loop below indexes expected by the row count and would run past its
  // end if there were extra rows.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].field, expected[i].first);
    EXPECT_EQ(rows[i].value, expected[i].second) << expected[i].first;
  }
}

TEST(InfoRows, TokenRows) {
  // CK_UNAVAILABLE_INFORMATION has all bits set and is expected as "-1", while
  // CK_EFFECTIVELY_INFINITE is 0 and is expected as "0". Flags 1 and 4 add up to the 0x00000005
  // shown in front of the names.
  const std::vector<InfoRow> rows = tokra::TokenInfoRows(ReadyToken());
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"Token Name", "My Token"},
      {"Manufacturer", "Tokra"},
      {"Model", "Tokra9000"},
      {"Serial number", "0001020304050607"},
      {"Flags", "[0x00000005] CKF_RNG | CKF_LOGIN_REQUIRED"},
      {"Max session number", "-1"},
      {"Max R/W session number", "0"},
      {"Max PIN Length", "16"},
      {"Min PIN Length", "4"},
      {"Public space", "32768"},
      {"Free public space", "30000"},
      {"Private space", "16384"},
      {"Free private space", "16000"},
      {"Hardware Version", "3.00"},
      {"Firmware Version", "4.12"},
      {"Token Timer", "2026121506000000"},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].field, expected[i].first);
    EXPECT_EQ(rows[i].value, expected[i].second) << expected[i].first;
  }
}

TEST(InfoRows, UnreadTokenAndMissingClock) {
  SlotState state = ReadyToken();
  state.tokenInfoValid = false;
  state.utcTime.clear();
  const std::vector<InfoRow> rows = tokra::TokenInfoRows(state);
  // Row 0 is the token name and row 15 the timer, the last of 16. Using at() makes a shorter list
  // throw instead of reading out of bounds.
  EXPECT_EQ(rows.at(0).value, "<Card not recognized>");
  EXPECT_EQ(rows.at(15).value, "<No built-in timer>");
}

TEST(DisplayText, InvalidUtf8IsShownByteForByte) {
  EXPECT_EQ(tokra::ToDisplayText("Caf\xC3\xA9"), wxString::FromUTF8("Caf\xC3\xA9"));
  // The lone byte E9 is not valid UTF-8, so it is taken as the character with that same code,
  // U+00E9. That is the character which C3 A9 encodes in the line above.
  EXPECT_EQ(tokra::ToDisplayText("Caf\xE9"), wxString::FromUTF8("Caf\xC3\xA9"));
}

}  // namespace
