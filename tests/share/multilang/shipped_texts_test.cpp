// SPDX-License-Identifier: Apache-2.0
// The text table and the language files that ship with the program.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "multilang/cinifile.h"
#include "multilang/language_text.h"
#include "multilang/multilanguage.h"
#include "multilang/text_table.h"

namespace tokra {
namespace {

// Checks the built-in text table and the language files found in the TOKRA_LANG_DIR directory
// against each other. The table tests need no file; the parameterised ones load the file for
// language 1033 or 2052 and go through the table entries or the English file's keys. A new text
// thus needs a table entry and a line in the shipped files, with matching printf conversions.
const std::string kShippedDir = TOKRA_LANG_DIR;

// The empty check is needed because all_of is true for an empty range, and the cast because
// isdigit is undefined for negative char values.
bool IsTextId(std::string_view key) {
  return !key.empty() &&
         std::all_of(key.begin(), key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

TEST(TextTableTest, KeysAreUniqueExceptTheSharedColumnId) {
  std::set<std::string_view> keys;
  for (const TextEntry& entry : AllTexts()) {
    // Compares addresses, so an entry that LookupText cannot find under its own id fails here,
    // even if another entry has the same content.
    EXPECT_EQ(&LookupText(entry.text), &entry);
    EXPECT_FALSE(entry.english.empty()) << entry.key;
    // This entry shares its key with kValueColumn, so inserting it would report a duplicate.
    if (entry.text == TextId::kAttributeTypeColumn) continue;
    EXPECT_TRUE(keys.insert(entry.key).second) << entry.key;
    EXPECT_TRUE(IsTextId(entry.key) || entry.key.starts_with("wxID_")) << entry.key;
  }
  EXPECT_EQ(LookupText(TextId::kValueColumn).key, LookupText(TextId::kAttributeTypeColumn).key);
  EXPECT_EQ(LookupText(TextId::kTokenRemoved).english, "Token is removed!");
  EXPECT_EQ(LookupText(TextId::kWrongPinNowBlocked).english, "Wrong PIN!\n\n The token is blocked.");
}

class ShippedFileTest : public testing::TestWithParam<int> {
 protected:
  std::string Path() const { return MultiLanguage::LanguageFilePath(kShippedDir, "tokradmin", GetParam()); }
};

TEST_P(ShippedFileTest, LoadsAndTranslatesEveryText) {
  MultiLanguage language;
  ASSERT_TRUE(language.LoadLanguageFile(Path()));
  EXPECT_EQ(language.LanguageId(), GetParam());
  for (const TextEntry& entry : AllTexts()) {
    // The sentinel as default tells an absent key from an empty value.
    const std::string value = language.GetString(std::string(entry.key), std::string(kIniMissingValue));
    // One line in the English file would give both columns the same word, so the key has to be
    // absent there and each entry falls back to its own default.
    if (entry.key == "10135" && GetParam() == MultiLanguage::kEnglish) {
      EXPECT_EQ(value, kIniMissingValue) << "both English defaults of 10135 must show";
      continue;
    }
    ASSERT_NE(value, kIniMissingValue) << entry.key;
    EXPECT_TRUE(IsValidUtf8(value)) << entry.key;
    EXPECT_TRUE(SameFormatConversions(value, entry.english)) << entry.key;
    if (GetParam() == MultiLanguage::kEnglish) {
      EXPECT_EQ(value, entry.english) << entry.key;
    }
  }
}

TEST_P(ShippedFileTest, TranslatesEveryControlNameOfTheEnglishFile) {
  MultiLanguage language;
  ASSERT_TRUE(language.LoadLanguageFile(Path()));
  // The English file's own keys, read back through a second reader.
  CIniFile reader(MultiLanguage::LanguageFilePath(kShippedDir, "tokradmin", 1033));
  ASSERT_TRUE(reader.ReadFile());
  const auto& names = reader.SectionNames();
  const auto strings = std::find(names.begin(), names.end(), "strings");
  ASSERT_NE(strings, names.end());
  // Names and sections run in parallel, so the position of "strings" in the name list also selects
  // its keys.
  const auto& keys = reader.Sections()[strings - names.begin()].names;
  // Keeps the loop below from passing on an empty or badly cut key list.
  EXPECT_GT(keys.size(), 100u);
  for (const std::string& key : keys) {
    EXPECT_FALSE(language.GetString(key, "").empty()) << key;
  }
}

TEST_P(ShippedFileTest, OffersItsLanguageName) {
  CIniFile reader(Path());
  EXPECT_TRUE(reader.ReadFile());
  const std::string name = reader.GetValue("settings", "Language", "");
  // The name is written in the language itself, here as UTF-8 bytes for 2052.
  EXPECT_EQ(name, GetParam() == 1033 ? "English" : "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87");
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedFileTest, testing::Values(1033, 2052));

}  // namespace
}  // namespace tokra
