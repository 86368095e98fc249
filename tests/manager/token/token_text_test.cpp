// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstring>

#include "token/token_text.h"

namespace {

TEST(VersionText, MinorBelowTenGetsALeadingZero) {
  const struct {
    CK_BYTE major, minor;
    const char* text;
  } cases[] = {{1, 5, "1.05"}, {2, 10, "2.10"}, {0, 0, "0.00"}, {255, 255, "255.255"}, {3, 9, "3.09"}};
  for (const auto& c : cases) EXPECT_EQ(tokra::VersionText(CK_VERSION{c.major, c.minor}), c.text);
}

std::string Trimmed(const char* field, std::size_t width) {
  return tokra::TrimmedField(reinterpret_cast<const CK_UTF8CHAR*>(field), width);
}

TEST(TokenText, TrailingBlanksAreRemovedInnerAndLeadingKept) {
  EXPECT_EQ(Trimmed("Tokra9000       ", 16), "Tokra9000");
  EXPECT_EQ(Trimmed(" a b  ", 6), " a b");
  EXPECT_EQ(Trimmed("                ", 16), "");
  EXPECT_EQ(Trimmed("FULLWIDTHFIELD16", 16), "FULLWIDTHFIELD16");
  EXPECT_EQ(Trimmed("ab\0cd   ", 8), "ab");  // the field ends at a zero byte
}

TEST(TokenText, RawFieldKeepsTrailingBlanks) {
  const char serial[] = "12345678        ";
  EXPECT_EQ(tokra::RawField(reinterpret_cast<const CK_UTF8CHAR*>(serial), 16), "12345678        ");
}

}  // namespace
