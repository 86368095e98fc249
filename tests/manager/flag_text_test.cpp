// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "views/flag_text.h"

namespace {

// Checks that the slot and token flag formatters print the whole value as eight hexadecimal digits
// in brackets, then the names of the known bits from low to high, joined by " | ".
TEST(FlagText, SlotFlags) {
  EXPECT_EQ(FormatSlotFlags(7), "[0x00000007] CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT");
  EXPECT_EQ(FormatSlotFlags(6), "[0x00000006] CKF_REMOVABLE_DEVICE | CKF_HW_SLOT");
  EXPECT_EQ(FormatSlotFlags(1), "[0x00000001] CKF_TOKEN_PRESENT");
  EXPECT_EQ(FormatSlotFlags(0), "[0x00000000]");
  EXPECT_EQ(FormatSlotFlags(0xF0), "[0x000000F0]");  // unknown bits only in the number
}

TEST(FlagText, TokenFlags) {
  // 0x40D is 0x400 + 0x8 + 0x4 + 0x1, hence four names.
  EXPECT_EQ(FormatTokenFlags(0x40D),
            "[0x0000040D] CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | "
            "CKF_TOKEN_INITIALIZED");
  // Bit 19, CKF_USER_PIN_TO_BE_CHANGED, is clear here, so its name must be absent.
  EXPECT_EQ(FormatTokenFlags(0x00F70000),
            "[0x00F70000] CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED | "
            "CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY | CKF_SO_PIN_LOCKED | CKF_SO_PIN_TO_BE_CHANGED");
  EXPECT_EQ(FormatTokenFlags(0x10), "[0x00000010]");  // 0x10 has no name
  EXPECT_EQ(FormatTokenFlags(0x1000000), "[0x01000000]");
}

}  // namespace
