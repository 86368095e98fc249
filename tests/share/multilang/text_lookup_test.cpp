// SPDX-License-Identifier: Apache-2.0
// Lookups as the windows see them: toolkit strings from table entries and file bytes.
#include <string>

#include <gtest/gtest.h>

#include "multilang/multilang.h"
#include "multilang/multilanguage.h"
#include "test_support.h"

namespace tokra {
namespace {

// Follows a text from table entry to wxString: the manager looks up the entry's key in a language
// file, and the result, or the English default, is converted for the toolkit. Fixture tests use a
// manager of their own, so each can choose a directory and language before its first lookup
// triggers the load. One further test goes through the free functions and the shared manager. The
// last group checks the byte conversion alone.
const std::string kShippedDir = TOKRA_LANG_DIR;

class TextLookupTest : public testing::Test {
 protected:
  void Use(const std::string& directory, int languageId) {
    language_.SetDirectory(directory);
    language_.SetBaseName("tokradmin");
    language_.SetLanguageId(languageId);
  }

  MultiLanguage language_;
};

// The directory holds no language file, so the whole table has to come back as defaults, and the
// id changes from 2052 to 1033.
TEST_F(TextLookupTest, WithoutFileEveryTextIsItsEnglishDefault) {
  TempDir dir;
  Use(dir.Path(), 2052);
  for (const TextEntry& entry : AllTexts()) {
    EXPECT_EQ(TextFrom(language_, entry.text), wxString::FromUTF8(entry.english.data(), entry.english.size()));
  }
  EXPECT_EQ(language_.LanguageId(), 1033);
}

// The two column entries share a key, so this works just because the English file leaves that key
// out.
TEST_F(TextLookupTest, EnglishFileKeepsBothMeaningsOfTheSharedColumnId) {
  Use(kShippedDir, 1033);
  EXPECT_EQ(TextFrom(language_, TextId::kValueColumn), "Value");
  EXPECT_EQ(TextFrom(language_, TextId::kAttributeTypeColumn), "Type");
  EXPECT_EQ(TextFrom(language_, TextId::kWrongSoPinNowBlocked), "Wrong SO PIN\n\nYour token is blocked by SO PIN!");
  EXPECT_TRUE(language_.IsLoaded());
}

TEST_F(TextLookupTest, ChineseTextsRoundTrip) {
  Use(kShippedDir, 2052);
  const wxString removed = TextFrom(language_, TextId::kTokenRemoved);
  EXPECT_EQ(removed,
            wxString::FromUTF8("\xE4\xBB\xA4\xE7\x89\x8C\xE5\xB7\xB2\xE8\xA2\xAB\xE6\x8B\x94\xE5\x87\xBA\xEF\xBC\x81"));
  // Counts characters, not bytes: the 21 bytes are seven three-byte sequences, so a conversion
  // that took bytes one by one would give 21.
  EXPECT_EQ(removed.length(), 7u);
  EXPECT_EQ(std::string(removed.utf8_str()),
            "\xE4\xBB\xA4\xE7\x89\x8C\xE5\xB7\xB2\xE8\xA2\xAB\xE6\x8B\x94\xE5\x87\xBA\xEF\xBC\x81");
  // Formats with real arguments, which shows that the translated prompt kept its two integer
  // conversions.
  const wxString prompt = wxString::Format(TextFrom(language_, TextId::kChangeUserPinNewPrompt), 4, 16);
  EXPECT_TRUE(prompt.Contains("4")) << prompt;
  EXPECT_TRUE(prompt.Contains("16")) << prompt;
}

TEST_F(TextLookupTest, EmptyValueGivesEmptyText) {
  TempDir dir;
  dir.Write("tokradmin_7.lng", "[settings]\nCodePage=7\nLanguage=X\n[strings]\n5020=\n");
  Use(dir.Path(), 7);
  // A key with an empty value is found, so it hides the English default; the absent key "5021"
  // does not.
  EXPECT_EQ(TextFrom(language_, TextId::kTokenRemoved), "");
  EXPECT_EQ(TextFrom(language_, "5021", "kept default"), "kept default");
}

// The only test of the process-wide manager: it loads once per process.
TEST(ProcessLanguageTest, FreeFunctionsUseTheConfiguredFile) {
  // All three settings must come before the first GetText call, which loads the file.
  SetLanguageDirectory(wxString::FromUTF8(kShippedDir.c_str()));
  SetLanguageBaseName("tokradmin");
  SetLanguageId(2052);
  EXPECT_EQ(::GetText(TextId::kMenuExit), wxString::FromUTF8("\xE9\x80\x80\xE5\x87\xBA(&X)"));
  // Lookup by number and by TextId must meet at the same file line; the English default passed
  // here is not used.
  EXPECT_EQ(::GetText(57665, "E&xit"), ::GetText(TextId::kMenuExit));
  EXPECT_EQ(::GetText(99999, "no such id"), "no such id");
  EXPECT_EQ(::GetNamedText("wxID_CANCEL", "Cancel"), wxString::FromUTF8("\xE5\x8F\x96\xE6\xB6\x88"));
  EXPECT_EQ(MultiLanguage::Instance().LanguageId(), 2052);
}

struct BytesCase {
  const char* what;
  std::string bytes;
  wxString text;
};

class LanguageTextToWxTest : public testing::TestWithParam<BytesCase> {};

TEST_P(LanguageTextToWxTest, KeepsEveryCharacter) { EXPECT_EQ(LanguageTextToWx(GetParam().bytes), GetParam().text); }

// The Latin-1 row must keep its last character: byte 0xE9 becomes U+00E9 instead of emptying or
// cutting the text.
INSTANTIATE_TEST_SUITE_P(
    Bytes, LanguageTextToWxTest,
    testing::Values(BytesCase{"empty", "", wxString()}, BytesCase{"ascii", "OK", wxString("OK")},
                    BytesCase{"utf8", "\xE5\x8F\x96\xE6\xB6\x88", wxString(L"\u53D6\u6D88")},
                    // Not UTF-8 and not text in the C locale the tests run in: taken byte for byte.
                    BytesCase{"latin1", "caf\xE9", wxString(L"caf\u00E9")}),
    CaseName());

}  // namespace
}  // namespace tokra
