// SPDX-License-Identifier: Apache-2.0
#include "multilang/language_text.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace tokra {
namespace {

// Two table-driven tests cover the checks on translated text. The first compares the printf
// conversions of two strings, which matters because a translation gets the arguments meant for the
// default text. The second decides whether bytes are well-formed UTF-8. Each row carries its input
// and the expected answer, and the test body is a single comparison.
struct FormatCase {
  const char* a;
  const char* b;
  bool same;
};

class SameFormatConversionsTest : public testing::TestWithParam<FormatCase> {};

TEST_P(SameFormatConversionsTest, ComparesConversions) {
  EXPECT_EQ(SameFormatConversions(GetParam().a, GetParam().b), GetParam().same);
}

// Flags, width and surrounding words may differ, so "%3d %-2d" matches "%d %d", and "%%" counts as
// no conversion. Length modifiers, order and number must agree. A star width, which takes an extra
// argument, a positional "%1$d" and a lone trailing percent sign do not match.
INSTANTIATE_TEST_SUITE_P(Formats, SameFormatConversionsTest,
                         testing::Values(FormatCase{"plain", "text", true}, FormatCase{"%d-%d", "PIN(%d to %d)", true},
                                         FormatCase{"%3d %-2d", "%d %d", true}, FormatCase{"%ld", "%d", false},
                                         FormatCase{"%d %s", "%d %d", false}, FormatCase{"%d", "%d %d", false},
                                         FormatCase{"100%%", "plain", true}, FormatCase{"%1$d", "%d", false},
                                         FormatCase{"%*d", "%d", false}, FormatCase{"trailing %", "trailing", false},
                                         FormatCase{"%n", "%d", false}));

struct Utf8Case {
  const char* what;
  std::string bytes;
  bool valid;
};

class IsValidUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(IsValidUtf8Test, Classifies) { EXPECT_EQ(IsValidUtf8(GetParam().bytes), GetParam().valid); }

// Rejects sequences that decode by bit pattern alone but are not legal: C0 AF is an overlong
// slash, ED A0 80 is the surrogate U+D800, and F4 90 80 80 is U+110000, one past the last code
// point.
INSTANTIATE_TEST_SUITE_P(
    Bytes, IsValidUtf8Test,
    testing::Values(Utf8Case{"ascii", "abc", true}, Utf8Case{"empty", "", true},
                    Utf8Case{"chinese", "\xE7\xAE\x80\xE4\xBD\x93", true},
                    Utf8Case{"four byte", "\xF0\x9F\x98\x80", true}, Utf8Case{"latin1", "caf\xE9", false},
                    Utf8Case{"truncated", "\xE7\xAE", false}, Utf8Case{"overlong", "\xC0\xAF", false},
                    Utf8Case{"surrogate", "\xED\xA0\x80", false}, Utf8Case{"beyond unicode", "\xF4\x90\x80\x80", false},
                    Utf8Case{"stray continuation", "\x80", false}, Utf8Case{"gbk", "\xBC\xF2\xCC\xE5", false}),
    CaseName());

}  // namespace
}  // namespace tokra
