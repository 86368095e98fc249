// SPDX-License-Identifier: Apache-2.0
#include "multilang/inifile.h"

#include <map>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace tokra {
namespace {

using Content = std::map<std::string, std::map<std::string, std::string>>;

// Flattens a file into nested maps, section name to key to value, so a whole load result can be
// compared with one literal. A section without keys still appears, mapped to an empty map, so a
// leftover section makes the comparison fail.
Content ContentOf(const IniFile& file) {
  Content content;
  for (const auto& [name, section] : file.Sections()) content[name] = section.Values();
  return content;
}

// One line fed to a file whose current section is "s" (already holding key "dup").
struct LineCase {
  const char* what;
  std::string line;
  // When false, key and section stay unset in the cases below, because a refused line must change
  // nothing.
  bool accepted;
  std::optional<std::string> key;  // the key the line stores in "s", if any
  std::string value;
  std::optional<std::string> section;  // the section the line makes current, if any
};

class ProcessLineTest : public testing::TestWithParam<LineCase> {};

// Feeds one line and then checks both effects it can have, on the contents of "s" and on the
// current section, so a line that does something extra fails as well.
TEST_P(ProcessLineTest, ClassifiesAndStores) {
  const LineCase& c = GetParam();
  IniFile file;
  IniSection* current = file.AddSection("s");
  ASSERT_TRUE(current->AddKey("dup", "old"));
  // Kept because _ProcessLine may point current at another section, while the later checks still
  // need "s".
  IniSection* const start = current;

  EXPECT_EQ(file._ProcessLine(c.line, current), c.accepted);

  if (c.key) {
    EXPECT_EQ(start->GetValue(*c.key), c.value);
    // The new key plus "dup"; a count of 2 rules out a stray extra key.
    EXPECT_EQ(start->Values().size(), 2u);
  } else {
    EXPECT_EQ(start->Values().size(), 1u);
  }
  if (c.section) {
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->Name(), *c.section);
    // Compares addresses: current has to be the section the file itself holds, not a copy of it.
    EXPECT_EQ(file.FindSection(*c.section), current);
  } else {
    // Refused section lines such as "[]" and "[open" land here too, so a failure must leave the
    // current section as it was.
    EXPECT_EQ(current, start);
  }
  // For the line "dup=new" this shows that the first value wins and is not overwritten.
  EXPECT_EQ(start->GetValue("dup"), "old");
}

// Blanks around the key go, but the value keeps its leading blank and a trailing carriage return.
// The first equals sign splits the line, so "k=a=b" stores "a=b" under "k". A section name runs to
// the last closing bracket, so "[a]b]c" names the section "a]b". A line with neither an equals
// sign nor an opening bracket is accepted and stores nothing.
INSTANTIATE_TEST_SUITE_P(Lines, ProcessLineTest,
                         testing::Values(LineCase{"empty", "", true, {}, "", {}},
                                         LineCase{"semicolon comment", "; a=b", true, {}, "", {}},
                                         LineCase{"hash comment after blanks", " \t# a=b", true, {}, "", {}},
                                         LineCase{"no equals sign", "just words", true, {}, "", {}},
                                         LineCase{"only blanks", "  \t ", true, {}, "", {}},
                                         LineCase{"carriage return only", "\r", true, {}, "", {}},
                                         LineCase{"plain key", "k=v", true, "k", "v", {}},
                                         LineCase{"key trimmed, value kept", " \tk \t= v\\tx", true, "k", " v\tx", {}},
                                         LineCase{"value up to line end", "k=a=b ; c\r", true, "k", "a=b ; c\r", {}},
                                         LineCase{"empty value", "k=", true, "k", "", {}},
                                         LineCase{"repeated key fails", "dup=new", false, {}, "", {}},
                                         LineCase{"section", "[next]", true, {}, "", "next"},
                                         LineCase{"section keeps inner blanks", "  [ a b ]", true, {}, "", " a b "},
                                         LineCase{"text after last bracket dropped", "[a]b]c\r", true, {}, "", "a]b"},
                                         LineCase{"equals inside section line", "[k=v]", true, {}, "", "k=v"},
                                         LineCase{"empty section name fails", "[]", false, {}, "", {}},
                                         LineCase{"unclosed section fails", "[open", false, {}, "", {}}),
                         CaseName());

// With no current section a key line has nowhere to go and is refused, while a comment still
// passes, so a null section is not an error in itself.
TEST(ProcessLineTest, KeyBeforeAnySectionFails) {
  IniFile file;
  IniSection* current = nullptr;
  EXPECT_FALSE(file._ProcessLine("k=v", current));
  EXPECT_TRUE(file._ProcessLine("; comment", current));
}

struct EscapeCase {
  std::string stored;
  std::string value;
};

class UnescapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(UnescapeTest, TurnsEscapesIntoBytes) { EXPECT_EQ(UnescapeIniValue(GetParam().stored), GetParam().value); }

// Two stored backslashes before "n" must end as one backslash and the letter, not as a line feed.
// Byte 0x01 comes out as a backslash and "r", even when it was in the input. The literal for that
// case is split in two because "\x01b" would be read as a single hex escape.
INSTANTIATE_TEST_SUITE_P(Values, UnescapeTest,
                         testing::Values(EscapeCase{"plain", "plain"}, EscapeCase{"a\\nb", "a\nb"},
                                         EscapeCase{"\\r\\n\\t", "\r\n\t"},
                                         EscapeCase{"x\\\\ny", "x\\ny"},    // escaped backslash keeps the letter
                                         EscapeCase{"x\\\\y", "x\\y"},      // two backslashes give one
                                         EscapeCase{"x\\\\\\\\y", "x\\y"},  // four collapse to one as well
                                         EscapeCase{"x\\\\\\ny", "x\\ny"},  // three backslashes end as one
                                         EscapeCase{"\\", "\\"}, EscapeCase{"\\x", "\\x"},
                                         EscapeCase{"a\x01"
                                                    "b",
                                                    "a\\rb"},  // the placeholder byte does not survive
                                         EscapeCase{"\\\\r\x01", "\\r\\r"}));

// The rule as stated: replace the leftmost occurrence, search again from the start.
std::string ReplaceAllByRestarting(std::string text, std::string_view find, std::string_view with) {
  // Ends just for rules whose replacement cannot bring the searched text back forever; replacing
  // "a" with "aa" would loop without end.
  for (auto at = text.find(find); at != std::string::npos; at = text.find(find)) {
    text.replace(at, find.size(), with);
  }
  return text;
}

// Checks ReplaceAll against the slow reference above on 2000 random texts, each run through the
// whole rule list.
TEST(ReplaceAllTest, MatchesRestartingFromTheStart) {
  struct Rule {
    std::string_view find;
    std::string_view with;
  };
  // The pair "ab" to "b" makes new matches to the left of the last replacement: "aab" becomes "ab"
  // and then "b", where a single forward pass would stop at "ab".
  const Rule rules[] = {{"\\\\", "\\"}, {"\\\\r", "\x01"}, {"\\r", "\r"}, {"\x01", "\\\\r"}, {"ab", "b"}, {"aba", "c"}};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // Holds just characters the rules use, with the backslash in it twice, so that runs of
  // backslashes come up often.
  const std::string alphabet = "\\\\rab\x01";
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 23, so the empty text is covered too.
    std::string text(random() % 24, ' ');
    for (char& ch : text) ch = alphabet[random() % alphabet.size()];
    for (const Rule& rule : rules) {
      std::string fast = text;
      ReplaceAll(fast, rule.find, rule.with);
      ASSERT_EQ(fast, ReplaceAllByRestarting(text, rule.find, rule.with))
          << testing::PrintToString(text) << " " << rule.find;
    }
  }
}

TEST(ReplaceAllTest, SearchesAgainFromTheStart) {
  std::string text = "aaaab";
  // Goes "aaaab", "aaab", "aab", "ab". One pass that skipped over its own output would stop at
  // "aab".
  ReplaceAll(text, "aa", "a");
  EXPECT_EQ(text, "ab");
  text = "xyz";
  ReplaceAll(text, "q", "r");
  EXPECT_EQ(text, "xyz");
}

// A lookup that fails returns kIniMissingValue, so an absent key can be told from an empty value.
// Keys are case-sensitive, and adding one twice fails without touching the first value.
TEST(IniSectionTest, MissingKeyGivesTheSentinel) {
  IniSection section("s");
  EXPECT_EQ(section.GetValue("absent"), kIniMissingValue);
  EXPECT_TRUE(section.AddKey("k", "v"));
  EXPECT_FALSE(section.AddKey("k", "w"));
  EXPECT_EQ(section.GetValue("k"), "v");
  EXPECT_EQ(section.GetValue("K"), kIniMissingValue);
}

TEST(IniFileTest, SectionsAreFoundExactly) {
  IniFile file;
  EXPECT_EQ(file.FindSection("a"), nullptr);
  EXPECT_EQ(file.AddSection(""), nullptr);
  IniSection* a = file.AddSection("a");
  // Adding an existing name hands back the same section, which lets a repeated header in a file
  // continue the earlier one.
  EXPECT_EQ(file.AddSection("a"), a);
  EXPECT_EQ(file.FindSection("A"), nullptr);
  EXPECT_EQ(file.FindSection(" a"), nullptr);
  file.Clear();
  EXPECT_TRUE(file.Sections().empty());
}

struct FileCase {
  const char* what;
  std::string text;
  bool loads;
  Content content;
};

class IniLoadTest : public testing::TestWithParam<FileCase> {};

// "stale" is in no expected content, so each case also proves that Load drops what the file object
// held before, even when parsing then fails.
TEST_P(IniLoadTest, LoadsFile) {
  TempDir dir;
  IniFile file;
  file.AddSection("stale");
  EXPECT_EQ(file.Load(dir.Write("f.ini", GetParam().text)), GetParam().loads);
  EXPECT_EQ(ContentOf(file), GetParam().content);
}

// A refused line stops the load, but what was read before it stays: after the second "k" the
// section "a" holds k=1 and m=2, and "b" is not reached. The text with a NUL byte needs its length
// of 10 spelled out, since a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Files, IniLoadTest,
    testing::Values(
        FileCase{"empty", "", true, {}}, FileCase{"comments only", "; one\n# two\n\n", true, {}},
        FileCase{"last line without line feed", "[a]\nk=v", true, {{"a", {{"k", "v"}}}}},
        FileCase{"repeated section merges",
                 "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n",
                 true,
                 {{"a", {{"x", "1"}, {"z", "3"}}}, {"b", {{"y", "2"}}}}},
        FileCase{"windows line ends", "[a]\r\nk=v\r\n\r\n", true, {{"a", {{"k", "v\r"}}}}},
        FileCase{
            "repeated key stops the load", "[a]\nk=1\nm=2\nk=3\n[b]\nn=4\n", false, {{"a", {{"k", "1"}, {"m", "2"}}}}},
        FileCase{"key before first section", "k=v\n[a]\n", false, {}},
        FileCase{"empty section name", "[a]\nk=v\n[]\n", false, {{"a", {{"k", "v"}}}}},
        FileCase{"nul bytes kept", std::string("[a]\nk=x\0y\n", 10), true, {{"a", {{"k", std::string("x\0y", 3)}}}}},
        FileCase{"utf8 kept as bytes", "[a]\nk=\xE4\xB8\xAD\n", true, {{"a", {{"k", "\xE4\xB8\xAD"}}}}}),
    CaseName());

// Unlike a parse error, a file that cannot be opened leaves the old sections in place.
TEST(IniLoadTest, UnopenableFileKeepsContent) {
  TempDir dir;
  IniFile file;
  file.AddSection("kept");
  EXPECT_FALSE(file.Load(dir.File("absent.ini")));
  EXPECT_FALSE(file.Load(dir.Path()));  // a directory
  EXPECT_NE(file.FindSection("kept"), nullptr);
}

}  // namespace
}  // namespace tokra
