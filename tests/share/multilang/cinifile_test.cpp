// SPDX-License-Identifier: Apache-2.0
#include "multilang/cinifile.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

struct Lookup {
  const char* section;
  const char* name;
  const char* value;  // expected; "<none>" when the default comes back
};

// sectionNames holds the headers as spelled in the file and in file order, repeated ones included,
// although lookups ignore case. result can be false while sections are still expected, because
// whatever was read before a stop is kept.
struct ReadCase {
  const char* what;
  std::string text;
  bool result;
  std::vector<std::string> sectionNames;
  std::vector<Lookup> lookups;
};

class CIniFileTest : public testing::TestWithParam<ReadCase> {};

TEST_P(CIniFileTest, ReadsFile) {
  const ReadCase& c = GetParam();
  TempDir dir;
  CIniFile reader;
  reader.SetPath(dir.Write("f.ini", c.text));
  EXPECT_EQ(reader.ReadFile(), c.result);
  EXPECT_EQ(reader.SectionNames(), c.sectionNames);
  // Both views must agree in number, so a repeated header counts in each of them.
  EXPECT_EQ(reader.Sections().size(), c.sectionNames.size());
  for (const Lookup& lookup : c.lookups) {
    EXPECT_EQ(reader.GetValue(lookup.section, lookup.name, "<none>"), lookup.value)
        << "[" << lookup.section << "] " << lookup.name;
  }
}

// The first mark in a line decides its kind: "k=v;x" is a value containing a semicolon, "c;k2=v2"
// a comment, and "a[b]c" opens section b. The first byte decides whether reading goes on: a tab,
// 0xE4 or 0x7F there ends it with false, while the same kind of byte later in the line is kept. A
// file that yields no section or value also gives false. With a repeated header, [S] is listed as
// a third section, but its a=2 and b=3 are found under the first, "s", where 2 replaces 1.
INSTANTIATE_TEST_SUITE_P(
    Files, CIniFileTest,
    testing::Values(ReadCase{"language name",
                             "[settings]\nCodePage=1033\nLanguage=English\n",
                             true,
                             {"settings"},
                             {{"settings", "Language", "English"}, {"settings", "FontFace", "<none>"}}},
                    ReadCase{"names fold case",
                             "[SETTINGS]\nLANGUAGE=English\n[MiXed]\nLaNgUaGe=Deutsch\n",
                             true,
                             {"SETTINGS", "MiXed"},
                             {{"settings", "Language", "English"}, {"mixed", "language", "Deutsch"}}},
                    ReadCase{"names and values untrimmed",
                             "[settings]\nLanguage = English \n",
                             true,
                             {"settings"},
                             {{"settings", "Language", "<none>"}, {"settings", "Language ", " English "}}},
                    ReadCase{"no unescaping", "[s]\nk=a\\nb\\\\c\n", true, {"s"}, {{"s", "k", "a\\nb\\\\c"}}},
                    ReadCase{"last value wins",
                             "[settings]\nLanguage=one\nlanguage=two\n",
                             true,
                             {"settings"},
                             {{"settings", "Language", "two"}}},
                    ReadCase{"windows line ends", "[s]\r\nk=v\r\n\r\n", true, {"s"}, {{"s", "k", "v"}}},
                    ReadCase{"only one carriage return removed", "[s]\nk=v\r\r\n", true, {"s"}, {{"s", "k", "v\r"}}},
                    ReadCase{"line without equals is a name", "[s]\nflag\n", true, {"s"}, {{"s", "flag", ""}}},
                    ReadCase{"first mark decides",
                             "[s]\nk=v;x\nc;k2=v2\nm=a[b]\n",
                             true,
                             {"s"},
                             {{"s", "k", "v;x"}, {"s", "k2", "<none>"}, {"s", "m", "a[b]"}}},
                    ReadCase{"bracket after text opens a section", "a[b]c\nk=v\n", true, {"b"}, {{"b", "k", "v"}}},
                    ReadCase{"last bracket closes", "[a]b]\nk=v\n", true, {"a]b"}, {{"a]b", "k", "v"}}},
                    ReadCase{"unclosed section ignored", "[s]\n[open\nk=v\n", true, {"s"}, {{"s", "k", "v"}}},
                    ReadCase{"tab stops reading",
                             "[settings]\nLanguage=English\n\tk=v\n[more]\nx=y\n",
                             false,
                             {"settings"},
                             {{"settings", "Language", "English"}, {"more", "x", "<none>"}}},
                    ReadCase{"high byte stops reading", "[s]\n\xE4k=v\n", false, {"s"}, {}},
                    ReadCase{"delete byte stops reading", "\x7F\n[s]\n", false, {}, {}},
                    ReadCase{"printable after first byte", "[s]\nk=\x01\xE4\n", true, {"s"}, {{"s", "k", "\x01\xE4"}}},
                    ReadCase{"value before any header", "k=v\n", true, {""}, {{"", "k", "v"}}},
                    ReadCase{"comments only", "; a\n# b\n", false, {}, {}},
                    ReadCase{"repeated header adds an unreachable section",
                             "[s]\na=1\n[x]\n[S]\na=2\nb=3\n",
                             true,
                             {"s", "x", "S"},
                             {{"s", "a", "2"}, {"s", "b", "3"}}},
                    ReadCase{"empty file", "", false, {}, {}}),
    CaseName());

// A comment belongs to whatever is open when it is read: the file header before the first section,
// afterwards that section. Only the mark is dropped, so the blank after it stays in " head". The
// semicolon after k=v is part of the value and must not show up as a further comment.
TEST(CIniFileCommentsTest, HeaderAndSectionComments) {
  TempDir dir;
  CIniFile reader(dir.Write("f.ini", "; head\n[s]\nk=v ;not a comment\n# body\n"));
  EXPECT_TRUE(reader.ReadFile());
  EXPECT_EQ(reader.HeaderComments(), std::vector<std::string>{" head"});
  // Stops the test here if there is no section, since the next line indexes the first one.
  ASSERT_EQ(reader.Sections().size(), 1u);
  EXPECT_EQ(reader.Sections()[0].comments, std::vector<std::string>{" body"});
}

TEST(CIniFileReuseTest, ClearKeepsPathAndRereads) {
  TempDir dir;
  CIniFile reader;
  reader.SetPath(dir.Write("a.lng", "[settings]\nLanguage=A\n"));
  ASSERT_TRUE(reader.ReadFile());
  // Clear drops the sections but not the path, so the second ReadFile finds the same file without
  // another SetPath.
  reader.Clear();
  EXPECT_TRUE(reader.Sections().empty());
  EXPECT_EQ(reader.GetValue("settings", "Language", ""), "");
  EXPECT_TRUE(reader.ReadFile());
  EXPECT_EQ(reader.GetValue("settings", "Language", ""), "A");

  reader.Clear();
  // No file was written under this name. The read must fail, and the lookup must give the default
  // instead of the "A" read earlier.
  reader.SetPath(dir.File("absent.lng"));
  EXPECT_FALSE(reader.ReadFile());
  EXPECT_EQ(reader.GetValue("settings", "Language", "dflt"), "dflt");
}

}  // namespace
