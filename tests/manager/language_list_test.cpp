// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/language_list.h"
#include "temp_dir.h"

namespace {

// Checks how a directory of language files becomes the choices a user is offered. Two plain tests
// cover the rules for file names: which number is taken as the language ID and which names pass
// the filter. The fixture tests then write small files into a temporary directory, list it, and
// compare the names, their IDs and the preselected ID. The text built here carries a Language
// entry, which is the name the list shows.
std::string LanguageFile(const std::string& name) {
  return "[settings]\nCodePage=1\nLanguage=" + name + "\n[strings]\n128=x\n";
}

// An unusable number comes back as 0, be it missing, zero, letters or negative. Underscores
// earlier in the name do no harm: a_b_tokradmin_7.lng still gives 7.
TEST(LanguageList, IdFromFileName) {
  const struct {
    const char* name;
    int id;
  } cases[] = {{"tokradmin_1033.lng", 1033}, {"tokradmin_2052.lng", 2052}, {"tokradmin.lng", 0},
               {"tokradmin_0.lng", 0},       {"tokradmin_x.lng", 0},       {"a_b_tokradmin_7.lng", 7},
               {"tokradmin_-5.lng", 0}};
  for (const auto& c : cases) EXPECT_EQ(LanguageIdFromFileName(c.name), c.id) << c.name;
}

TEST(LanguageList, NameFilter) {
  EXPECT_TRUE(IsLanguageFileName("tokradmin_1033.lng"));
  // The expected parts may sit inside a longer name, so a prefix and a .bak ending still pass.
  EXPECT_TRUE(IsLanguageFileName("old-tokradmin_1033.lng.bak"));
  EXPECT_FALSE(IsLanguageFileName("other_1033.lng"));
  EXPECT_FALSE(IsLanguageFileName("tokradmin_1033.txt"));
}

class LanguageListDir : public testing::Test {
 protected:
  std::string Dir() const { return dir.Path() + "/"; }
  TempDir dir;
};

TEST_F(LanguageListDir, CurrentLanguageIsPreselected) {
  dir.Write("tokradmin_1033.lng", LanguageFile("English"));
  dir.Write("tokradmin_2052.lng", LanguageFile("\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87"));
  const LanguageList list = ListLanguages(Dir(), 2052);
  EXPECT_EQ(list.languages.size(), 2u);
  EXPECT_EQ(list.currentName, "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(list.selectedLanguageId, 2052);
}

TEST_F(LanguageListDir, CurrentLanguageWithoutFileKeepsTheDefault) {
  dir.Write("tokradmin_1033.lng", LanguageFile("English"));
  // No file carries 1031, so the current name stays empty and the selection falls to 1033, the one
  // language present.
  const LanguageList list = ListLanguages(Dir(), 1031);
  EXPECT_EQ(list.currentName, "");
  EXPECT_EQ(list.selectedLanguageId, 1033);
}

TEST_F(LanguageListDir, UnusableFilesAreNotOffered) {
  dir.Write("tokradmin.lng", LanguageFile("NoUnderscore"));
  dir.Write("tokradmin_0.lng", LanguageFile("ZeroId"));
  dir.Write("tokradmin_1040.lng", "[settings]\nCodePage=1040\n");     // no name
  dir.Write("tokradmin_1041.lng", "[settings]\nLanguage =Spaced\n");  // name ends in a blank
  dir.Write("readme_1042.lng", LanguageFile("NotOurs"));
  // A directory whose name fits the pattern must be passed over as well.
  mkdir(dir.File("tokradmin_1043.lng").c_str(), 0700);
  const LanguageList list = ListLanguages(Dir(), 1033);
  EXPECT_TRUE(list.languages.empty());
  EXPECT_EQ(list.selectedLanguageId, 0);
}

TEST_F(LanguageListDir, CaseOfSectionAndKeyDoesNotMatter) {
  dir.Write("tokradmin_1033.lng", "[SETTINGS]\nlanguage=English\n");
  EXPECT_EQ(ListLanguages(Dir(), 1033).currentName, "English");
}

TEST_F(LanguageListDir, ADuplicateNameKeepsItsFirstIdButIsListedTwice) {
  dir.Write("tokradmin_1033.lng", LanguageFile("Same"));
  dir.Write("tokradmin_2057.lng", LanguageFile("Same"));
  const LanguageList list = ListLanguages(Dir(), 1);
  EXPECT_EQ(list.displayNames.size(), 2u);
  ASSERT_EQ(list.languages.size(), 1u);
  // "First" is the directory's order, which the file system decides.
  int firstId = 0;
  // Relies on the directory holding just the two files written above: the first one met, 1033 or
  // 2057, must be the ID the map kept.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    firstId = LanguageIdFromFileName(entry.path().filename().string());
    break;
  }
  EXPECT_EQ(list.languages.at("Same"), firstId);
}

TEST(LanguageList, MissingDirectoryOffersNothing) {
  EXPECT_EQ(ListLanguages("/nonexistent-directory/", 1033).selectedLanguageId, 0);
}

}  // namespace
