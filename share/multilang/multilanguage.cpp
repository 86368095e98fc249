// SPDX-License-Identifier: Apache-2.0
#include "multilang/multilanguage.h"

#include <climits>
#include <cstdlib>

#include "multilang/language_text.h"

namespace tokra {

MultiLanguage& MultiLanguage::Instance() {
  static auto* instance = new MultiLanguage;  // never destroyed: lookups may run at exit
  return *instance;
}

std::string MultiLanguage::LanguageFilePath(const std::string& directory, const std::string& baseName, int languageId) {
  std::string path = directory;
  if (path.empty() || path.back() != '\\') path += '/';
  return path + baseName + "_" + std::to_string(languageId) + ".lng";
}

void MultiLanguage::ResetToEnglish() {
  m_bLoaded = false;
  // The pointer refers into m_iniFile, so it must be dropped before Load clears the sections.
  m_pCurSection = nullptr;
  m_nLanguageId = kEnglish;
  m_strLanguageName = "English";
  m_bUseDefaults = true;
}

bool MultiLanguage::LoadLanguage(const std::string& baseName, int languageId) {
  ResetToEnglish();
  if (m_strDirectory.empty()) return false;
  return LoadLanguageFile(LanguageFilePath(m_strDirectory, baseName, languageId));
}

bool MultiLanguage::LoadLanguageFile(const std::string& path) {
  ResetToEnglish();
  if (!m_iniFile.Load(path) || !ParseLoadedFile()) {
    // ParseLoadedFile may already have marked the file loaded and taken over its id and name; this
    // undoes that.
    ResetToEnglish();
    return false;
  }
  m_bUseDefaults = false;
  m_bLoaded = true;
  return true;
}

bool MultiLanguage::ParseLoadedFile() {
  m_bLoaded = true;  // lets SelectSection and the getters read the file
  if (!SelectSection("settings")) return false;
  const std::string missing(kIniMissingValue);
  m_nLanguageId = GetInt("CodePage", -1);
  m_strLanguageName = GetString("Language", missing);
  m_strFontFace = GetString("FontFace", missing);
  if (m_strFontFace == missing) m_strFontFace = "Tahoma";
  m_nFontHeight = GetInt("FontHeight", -1);
  if (m_nFontHeight == -1) m_nFontHeight = 8;
  // -1 stands for a missing CodePage, so a file that states -1 is refused too.
  if (m_nLanguageId == -1 || m_strLanguageName == missing) return false;
  // "strings" stays selected, as the later text lookups read the current section.
  return SelectSection("strings");
}

bool MultiLanguage::SelectSection(const std::string& name) {
  if (!m_bLoaded) return false;
  const IniSection* section = m_iniFile.FindSection(name);
  if (section == nullptr) return false;
  m_pCurSection = section;
  return true;
}

std::string MultiLanguage::GetString(const std::string& key, const std::string& defaultValue) const {
  if (!m_bLoaded || m_pCurSection == nullptr) return defaultValue;
  std::string value = m_pCurSection->GetValue(key);
  return value == kIniMissingValue ? defaultValue : value;
}

int MultiLanguage::GetInt(const std::string& key, int defaultValue) const {
  if (!m_bLoaded) return defaultValue;
  const std::string value = GetString(key, std::string(kIniMissingValue));
  if (value == kIniMissingValue) return defaultValue;
  // Out-of-range numbers saturate at the int range, as strtol does where long is 32 bits,
  // instead of wrapping into some plausible language id.
  const long number = std::strtol(value.c_str(), nullptr, 10);
  // strtol has read the leading number: "12px" gives 12, and a text without one gives 0.
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

void MultiLanguage::EnsureLoaded() {
  if (m_bLoaded || m_bLoadAttempted) return;
  m_pCurSection = nullptr;
  m_bUseDefaults = true;
  m_bLoadAttempted = true;
  if (!m_strDirectory.empty() && !m_strBaseName.empty() && m_nLanguageId != kNoLanguage) {
    // The id travels by value, so the reset inside LoadLanguage, which sets m_nLanguageId to
    // English, does not change the file asked for.
    LoadLanguage(m_strBaseName, m_nLanguageId);
  }
}

std::optional<std::string> MultiLanguage::Translate(const std::string& key, std::string_view defaultText) {
  EnsureLoaded();
  if (m_bUseDefaults) return std::nullopt;
  const std::string missing(kIniMissingValue);
  std::string text = GetString(key, missing);
  if (text == missing) return std::nullopt;
  if (defaultText.find('%') != std::string_view::npos && !SameFormatConversions(text, defaultText)) {
    return std::nullopt;
  }
  return text;
}

std::string MultiLanguage::WindowLabel(const std::string& windowName) {
  EnsureLoaded();
  return GetString(windowName, {});
}

}  // namespace tokra
