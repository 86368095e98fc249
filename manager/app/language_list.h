// SPDX-License-Identifier: Apache-2.0
// The installed language files, as the language selection offers them.
#pragma once

#include <map>
#include <string>
#include <vector>

inline constexpr const char* kLanguageListDirectory = "/usr/local/vxsrv/lang/";

// The id a language file name stands for: the number at the start of the text after its
// last "_" (tokradmin_1033.lng gives 1033); 0 when there is no "_" or no number.
int LanguageIdFromFileName(const std::string& name);
// Whether a directory entry is offered at all: its name mentions ".lng" and "tokradmin".
bool IsLanguageFileName(const std::string& name);

struct LanguageList {
  std::vector<std::string> displayNames;  // in directory order, duplicates kept
  std::map<std::string, int> languages;   // first id of each display name
  std::string currentName;                // display name of the current language, if offered
  int selectedLanguageId = 1033;          // 0 when nothing can be offered
};

// Reads the display name ("Language" in section "settings") of every usable language file.
LanguageList ListLanguages(const std::string& directory, int currentLanguageId);
