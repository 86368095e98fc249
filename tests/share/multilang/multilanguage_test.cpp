// SPDX-License-Identifier: Apache-2.0
#include "multilang/multilanguage.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace tokra {
namespace {

// Tests a language manager that reads a file with a "settings" and a "strings" section and answers
// lookups by key. Files are built here from the two section bodies; settings must end with a line
// feed, or the "[strings]" header would join the last setting. Some tests load a file directly,
// others set directory, base name and id and let the first lookup load it. Lookups that find
// nothing usable give back the caller's default or an empty result.
std::string LanguageFile(const std::string& settings, const std::string& strings = "5020=removed\n") {
  return "[settings]\n" + settings + "[strings]\n" + strings;
}

// A slash is put between directory and base name even if the directory already ends in one, hence
// the doubled slash; a trailing backslash suppresses it. The id is printed as a signed decimal, so
// -1 gives "base_-1.lng".
TEST(LanguageFilePathTest, JoinsDirectoryBaseAndId) {
  EXPECT_EQ(MultiLanguage::LanguageFilePath("/usr/local/vxsrv/", "lang/tokradmin", 1033),
            "/usr/local/vxsrv//lang/tokradmin_1033.lng");
  EXPECT_EQ(MultiLanguage::LanguageFilePath("dir", "base", 2052), "dir/base_2052.lng");
  EXPECT_EQ(MultiLanguage::LanguageFilePath("dir\\", "base", -1), "dir\\base_-1.lng");
}

struct LoadCase {
  const char* what;
  std::string text;
  bool loads;
  // For a file that does not load these are the fallback values, 1033 and "English".
  int languageId;
  std::string languageName;
  std::string fontFace;
  int fontHeight;
};

class LoadLanguageFileTest : public testing::TestWithParam<LoadCase> {};

// Loading is all or nothing: a file that lacks a required part leaves the manager on its English
// defaults, and none of its strings can be looked up.
TEST_P(LoadLanguageFileTest, ReadsSettings) {
  const LoadCase& c = GetParam();
  TempDir dir;
  MultiLanguage language;
  EXPECT_EQ(language.LoadLanguageFile(dir.Write("t.lng", c.text)), c.loads);
  EXPECT_EQ(language.IsLoaded(), c.loads);
  EXPECT_EQ(language.UsesDefaults(), !c.loads);
  EXPECT_EQ(language.LanguageId(), c.languageId);
  EXPECT_EQ(language.LanguageName(), c.languageName);
  // Font values are compared just after a successful load, so the "" and 0 in the failing rows are
  // placeholders, not expectations.
  if (c.loads) {
    EXPECT_EQ(language.FontFace(), c.fontFace);
    EXPECT_EQ(language.FontHeight(), c.fontHeight);
    EXPECT_EQ(language.GetString("5020", "dflt"), "removed");  // "strings" is current
  } else {
    EXPECT_EQ(language.GetString("5020", "dflt"), "dflt");
  }
}

// Language, CodePage and both sections are required, while the font settings fall back to Tahoma
// and 8. A CodePage of -1 counts as absent, but "abc" parses to 0 and loads. 99999999999 is above
// the int range and is clamped to INT_MAX. An empty Language is accepted, whereas the sentinel
// text is taken as a missing key.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadLanguageFileTest,
    testing::Values(
        LoadCase{"complete", LanguageFile("CodePage=2052\nLanguage=Zh\nFontFace=Song\nFontHeight=12\n"), true, 2052,
                 "Zh", "Song", 12},
        LoadCase{"font defaults", LanguageFile("CodePage=1031\nLanguage=De\n"), true, 1031, "De", "Tahoma", 8},
        LoadCase{"font height minus one", LanguageFile("CodePage=7\nLanguage=X\nFontHeight=-1\n"), true, 7, "X",
                 "Tahoma", 8},
        LoadCase{"code page by strtol", LanguageFile("CodePage= +2052abc\nLanguage=X\n"), true, 2052, "X", "Tahoma", 8},
        LoadCase{"code page without digits", LanguageFile("CodePage=abc\nLanguage=X\n"), true, 0, "X", "Tahoma", 8},
        LoadCase{"code page saturates", LanguageFile("CodePage=99999999999\nLanguage=X\n"), true, INT_MAX, "X",
                 "Tahoma", 8},
        LoadCase{"empty language name", LanguageFile("CodePage=5\nLanguage=\n"), true, 5, "", "Tahoma", 8},
        LoadCase{"without Language", LanguageFile("CodePage=2052\n"), false, 1033, "English", "", 0},
        LoadCase{"Language is the sentinel",
                 LanguageFile("CodePage=2052\nLanguage=DEFAULT_F94174A7C1D94A0E9D57739193CF18CC\n"), false, 1033,
                 "English", "", 0},
        LoadCase{"without CodePage", LanguageFile("Language=Zh\n"), false, 1033, "English", "", 0},
        LoadCase{"CodePage minus one", LanguageFile("CodePage=-1\nLanguage=Zh\n"), false, 1033, "English", "", 0},
        LoadCase{"without settings", "[strings]\n5020=removed\n", false, 1033, "English", "", 0},
        LoadCase{"without strings", "[settings]\nCodePage=2052\nLanguage=Zh\n", false, 1033, "English", "", 0},
        LoadCase{"malformed", LanguageFile("CodePage=2052\nLanguage=Zh\nLanguage=Zh\n"), false, 1033, "English", "", 0},
        LoadCase{"section names are exact", "[Settings]\nCodePage=2052\nLanguage=Zh\n[strings]\n", false, 1033,
                 "English", "", 0}),
    CaseName());

// A failed load replaces the chosen id 2052 with 1033. Calling LoadLanguage again once the file
// exists does work, in contrast to the automatic load, which tries once.
TEST(LoadLanguageTest, MissingFileMeansEnglish) {
  TempDir dir;
  MultiLanguage language;
  language.SetDirectory(dir.Path());
  language.SetLanguageId(2052);
  EXPECT_FALSE(language.LoadLanguage("lang/tokradmin", 2052));
  EXPECT_EQ(language.LanguageId(), 1033);
  EXPECT_EQ(language.LanguageName(), "English");
  EXPECT_TRUE(language.UsesDefaults());

  dir.Write("lang/tokradmin_2052.lng", LanguageFile("CodePage=2052\nLanguage=Zh\n"));
  EXPECT_TRUE(language.LoadLanguage("lang/tokradmin", 2052));
  EXPECT_EQ(language.LanguageId(), 2052);
}

// SetDirectory is not called here, so there is no directory to build a path from.
TEST(LoadLanguageTest, EmptyDirectoryFails) {
  MultiLanguage language;
  EXPECT_FALSE(language.LoadLanguage("lang/tokradmin", 2052));
  EXPECT_EQ(language.LanguageId(), 1033);
}

TEST(LoadLanguageTest, FailedReloadDropsThePreviousLanguage) {
  TempDir dir;
  MultiLanguage language;
  ASSERT_TRUE(language.LoadLanguageFile(dir.Write("a.lng", LanguageFile("CodePage=2052\nLanguage=Zh\n"))));
  // This text lacks the required settings and the "strings" section. The load fails, and "5020"
  // from the first file must not shine through.
  EXPECT_FALSE(language.LoadLanguageFile(dir.Write("b.lng", "[settings]\n")));
  EXPECT_EQ(language.Translate("5020", "Token is removed!"), std::nullopt);
}

// No directory, base name or id is set, so lookups have nothing to load. Translate reports this as
// nullopt rather than repeating the default text, which leaves the choice to the caller.
TEST(LookupTest, NothingLoadedGivesDefaults) {
  MultiLanguage language;
  EXPECT_FALSE(language.SelectSection("settings"));
  EXPECT_EQ(language.GetString("k", "dflt"), "dflt");
  EXPECT_EQ(language.GetInt("k", 42), 42);
  EXPECT_EQ(language.Translate("5020", "x"), std::nullopt);
  EXPECT_EQ(language.WindowLabel("wxID_OK"), "");
}

// The default is used just when the key is absent. A value that is present but has no leading
// number, such as "x5" or an empty one, gives 0 and not 9.
TEST(LookupTest, GetIntFollowsStrtol) {
  TempDir dir;
  MultiLanguage language;
  ASSERT_TRUE(
      language.LoadLanguageFile(dir.Write("t.lng", LanguageFile("CodePage=1\nLanguage=X\n", "a=  -17x\nb=x5\nc=\n"))));
  EXPECT_EQ(language.GetInt("a", 9), -17);
  EXPECT_EQ(language.GetInt("b", 9), 0);
  EXPECT_EQ(language.GetInt("c", 9), 0);
  EXPECT_EQ(language.GetInt("absent", 9), 9);
}

// A manager configured like the program: directory, base name and id, then lookups.
class LazyLoadTest : public testing::Test {
 protected:
  // Sets values without loading; the file is read at the first lookup. A test must therefore write
  // its file before it looks something up.
  void Configure(int languageId) {
    language_.SetDirectory(dir_.Path() + "/");
    language_.SetBaseName("lang/tokradmin");
    language_.SetLanguageId(languageId);
  }
  void WriteChinese(const std::string& strings) {
    dir_.Write("lang/tokradmin_2052.lng", LanguageFile("CodePage=2052\nLanguage=Zh\n", strings));
  }

  TempDir dir_;
  MultiLanguage language_;
};

TEST_F(LazyLoadTest, FirstLookupLoadsTheConfiguredFile) {
  WriteChinese("5020=\xE4\xBB\xA4\xE7\x89\x8C\nwxID_CANCEL=\xE5\x8F\x96\xE6\xB6\x88\n");
  Configure(2052);
  EXPECT_FALSE(language_.IsLoaded());
  EXPECT_EQ(language_.Translate("5020", "Token is removed!"), "\xE4\xBB\xA4\xE7\x89\x8C");
  // Window labels come from the same "strings" section, keyed by control name.
  EXPECT_EQ(language_.WindowLabel("wxID_CANCEL"), "\xE5\x8F\x96\xE6\xB6\x88");
  EXPECT_EQ(language_.LanguageId(), 2052);
}

// The first lookup finds no file and settles on English, id 1033. Writing the file afterwards
// changes nothing, so a missing file costs one attempt and not one per lookup.
TEST_F(LazyLoadTest, MissingFileIsNotRetried) {
  Configure(2052);
  EXPECT_EQ(language_.Translate("5020", "Token is removed!"), std::nullopt);
  EXPECT_EQ(language_.LanguageId(), 1033);
  WriteChinese("5020=later\n");
  EXPECT_EQ(language_.Translate("5020", "Token is removed!"), std::nullopt);
}

// A matching file exists, yet without a chosen language it is not used. The id also stays
// kNoLanguage instead of turning into 1033 as it does after a missing file.
TEST_F(LazyLoadTest, NoLanguageChosenLoadsNothing) {
  WriteChinese("5020=x\n");
  Configure(MultiLanguage::kNoLanguage);
  EXPECT_EQ(language_.Translate("5020", "d"), std::nullopt);
  EXPECT_EQ(language_.LanguageId(), MultiLanguage::kNoLanguage);
}

// File, directory and id are all in place, so the base name is the one thing the load lacks.
TEST_F(LazyLoadTest, MissingBaseNameLoadsNothing) {
  WriteChinese("5020=x\n");
  Configure(2052);
  language_.SetBaseName("");
  EXPECT_EQ(language_.Translate("5020", "d"), std::nullopt);
}

struct TranslateCase {
  const char* key;
  const char* defaultText;
  // Unset when the caller has to show its default; an empty string means the file asks for empty
  // text.
  std::optional<std::string> result;
};

// Takes the fixture from LazyLoadTest and adds parameters through WithParamInterface.
// TestWithParam would bring in testing::Test a second time.
class TranslateTest : public LazyLoadTest, public testing::WithParamInterface<TranslateCase> {};

TEST_P(TranslateTest, UsesFileOrDefault) {
  WriteChinese(
      "5020=gone\n"
      "empty=\n"
      "sentinel=DEFAULT_F94174A7C1D94A0E9D57739193CF18CC\n"
      "5031=%d to %d bits only\n"
      "fmt_s=%s and %d\n"
      "fmt_one=%d only\n"
      "fmt_star=%*d %d\n"
      "fmt_pct=100%% %d-%d\n"
      "plain=50% off\n");
  Configure(2052);
  EXPECT_EQ(language_.Translate(GetParam().key, GetParam().defaultText), GetParam().result);
}

// Text whose conversions differ from the default's is refused, because the caller formats it with
// arguments made for the default: "%s and %d" would read an integer as a string pointer. A default
// without conversions does not trigger this, so "50% off" is returned as it stands.
INSTANTIATE_TEST_SUITE_P(
    Keys, TranslateTest,
    testing::Values(TranslateCase{"5020", "Token is removed!", "gone"}, TranslateCase{"5021", "absent", std::nullopt},
                    TranslateCase{"empty", "shown as empty", ""},
                    TranslateCase{"sentinel", "counts as absent", std::nullopt},
                    TranslateCase{"5031", "Only support %d-%d bit RSA key pair!", "%d to %d bits only"},
                    TranslateCase{"fmt_s", "%d-%d", std::nullopt}, TranslateCase{"fmt_one", "%d-%d", std::nullopt},
                    TranslateCase{"fmt_star", "%d-%d", std::nullopt}, TranslateCase{"fmt_pct", "%d-%d", "100%% %d-%d"},
                    TranslateCase{"plain", "no format", "50% off"}));

}  // namespace
}  // namespace tokra
