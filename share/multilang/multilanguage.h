// SPDX-License-Identifier: Apache-2.0
// The language manager: which language file is used, and the lookups that read it.
// Texts are byte strings as the file holds them; conversion for display happens in
// multilang.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "multilang/inifile.h"

namespace tokra {

class MultiLanguage {
 public:
  static constexpr int kNoLanguage = 0x1FFFFFFF;
  static constexpr int kEnglish = 1033;

  // The process-wide manager behind the free functions of multilang.h.
  static MultiLanguage& Instance();

  // Stored for the lazy load; nothing is read here.
  void SetDirectory(std::string directory) { m_strDirectory = std::move(directory); }
  void SetBaseName(std::string baseName) { m_strBaseName = std::move(baseName); }
  void SetLanguageId(int languageId) { m_nLanguageId = languageId; }

  // directory + "/" (unless it ends with a backslash) + base + "_" + id + ".lng"
  static std::string LanguageFilePath(const std::string& directory, const std::string& baseName, int languageId);

  bool LoadLanguage(const std::string& baseName, int languageId);
  bool LoadLanguageFile(const std::string& path);
  bool SelectSection(const std::string& name);
  std::string GetString(const std::string& key, const std::string& defaultValue) const;
  int GetInt(const std::string& key, int defaultValue) const;

  // Runs the configured load on first use; a failed load is not retried.
  void EnsureLoaded();
  // The translation of a text key, after the lazy load; nothing when the default applies:
  // no usable file, key absent, or a translation of a format whose conversions differ
  // from the default's (it would be filled with the wrong arguments).
  std::optional<std::string> Translate(const std::string& key, std::string_view defaultText);
  // The label for a window name, after the lazy load; empty when the layout's label stays.
  std::string WindowLabel(const std::string& windowName);

  int LanguageId() const { return m_nLanguageId; }
  const std::string& LanguageName() const { return m_strLanguageName; }
  const std::string& FontFace() const { return m_strFontFace; }
  int FontHeight() const { return m_nFontHeight; }
  bool IsLoaded() const { return m_bLoaded; }
  bool UsesDefaults() const { return m_bUseDefaults; }

 private:
  void ResetToEnglish();
  bool ParseLoadedFile();

  IniFile m_iniFile;
  const IniSection* m_pCurSection = nullptr;
  bool m_bUseDefaults = true;
  bool m_bLoadAttempted = false;
  bool m_bLoaded = false;
  std::string m_strDirectory;
  std::string m_strBaseName;
  int m_nLanguageId = kNoLanguage;
  std::string m_strLanguageName = "English";
  int m_nFontHeight = 8;
  std::string m_strFontFace = "Tahoma";
};

}  // namespace tokra
