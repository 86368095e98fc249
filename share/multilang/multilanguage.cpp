#include "multilang/multilanguage.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace tokra {

MultiLanguage& MultiLanguage::Instance() {
  static auto* instance = new MultiLanguage;  // never destroyed: lookups may run at exit
  return *instance;
}

std::string MultiLanguage::LanguageFilePath(const std::string& directory,
                                            const std::string& baseName, int languageId) {
  std::string path = directory;
  if (path.empty() || path.back() != '\\') path += '/';
  return path + baseName + "_" + std::to_string(languageId) + ".lng";
}

void MultiLanguage::ResetToEnglish() {
  m_bLoaded = false;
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
  if (m_nLanguageId == -1 || m_strLanguageName == missing) return false;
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
    LoadLanguage(m_strBaseName, m_nLanguageId);
  }
}

std::optional<std::string> MultiLanguage::Translate(const std::string& key,
                                                    std::string_view defaultText) {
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

namespace {

// The conversions of a printf format, each reduced to its length modifier and conversion
// letter; "%%" is a literal and not listed. A '*' or '$' marks the format as unusable.
std::optional<std::vector<std::string>> FormatConversions(std::string_view format) {
  std::vector<std::string> conversions;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0123456789.").find(format[j]) != std::string_view::npos) ++j;
    if (j < format.size() && (format[j] == '*' || format[j] == '$')) return std::nullopt;
    std::string conversion;
    while (j < format.size() && std::string_view("hlLqjzt").find(format[j]) != std::string_view::npos) {
      conversion += format[j++];
    }
    if (j >= format.size()) return std::nullopt;
    conversion += format[j];
    if (conversion != "%") conversions.push_back(conversion);
    i = j;
  }
  return conversions;
}

}  // namespace

bool SameFormatConversions(std::string_view a, std::string_view b) {
  const auto first = FormatConversions(a);
  const auto second = FormatConversions(b);
  return first && second && *first == *second;
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    unsigned minimum;
    unsigned code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace tokra
