// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "support/crc32.h"

using our_test_namespace::CCRC32;

// Pins CCRC32 to the standard CRC-32 results: 0xCBF43926 for the usual nine-digit check string and
// 0 for empty text.
TEST(Crc32, KnownValues) {
  const CCRC32 crc;
  EXPECT_EQ(crc.GetCRC32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc.GetCRC32("abc"), 0x352441C2u);
  EXPECT_EQ(crc.GetCRC32(""), 0u);
  EXPECT_EQ(crc.GetCRC32("USB_FIND"), crc.GetCRC32("USB_FIND"));
  EXPECT_NE(crc.GetCRC32("USB_FIND"), crc.GetCRC32("USB_FINE"));
}
