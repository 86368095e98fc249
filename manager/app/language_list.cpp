// SPDX-License-Identifier: Apache-2.0
#include "language_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

#include "multilang/cinifile.h"

namespace tokra {

namespace {

constexpr int kNoLanguageFiles = 0;

// stat follows symbolic links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int LanguageIdFromFileName(const std::string& name) {
  const std::size_t underscore = name.rfind('_');
  if (underscore == std::string::npos) return 0;
  // strtol stops at the first character that is no digit, so "tokradmin_old_2052.lng" gives 2052
  // and "tokradmin_en.lng" gives 0. The range check comes before the cast so that a larger long is
  // not cut down to some other id.
  const long id = std::strtol(name.c_str() + underscore + 1, nullptr, 10);
  return id < 1 || id > 0x7FFFFFFF ? 0 : static_cast<int>(id);
}

bool IsLanguageFileName(const std::string& name) {
  return name.find(".lng") != std::string::npos && name.find("tokradmin") != std::string::npos;
}

// The directory must end in "/", because entry names are appended to it directly.
LanguageList ListLanguages(const std::string& directory, int currentLanguageId) {
  LanguageList list;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    list.selectedLanguageId = kNoLanguageFiles;
    return list;
  }
  CIniFile reader;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsLanguageFileName(name)) continue;
    const int id = LanguageIdFromFileName(name);
    if (id < 1) continue;
    const std::string path = directory + name;
    if (!IsRegularFile(path)) continue;
    reader.Clear();
    reader.SetPath(path);
    reader.ReadFile();
    const std::string displayName = reader.GetValue("settings", "Language", "");
    if (displayName.empty()) continue;
    list.displayNames.push_back(displayName);
    // emplace leaves an existing entry alone, so a second file with the same display name adds to
    // displayNames but does not replace the first id.
    list.languages.emplace(displayName, id);
    if (id == currentLanguageId) {
      list.currentName = displayName;
      list.selectedLanguageId = id;
    }
  }
  closedir(dir);
  reader.Clear();
  // If languages were found but none has the current id, the default 1033 stays selected and
  // currentName stays empty.
  if (list.languages.empty()) list.selectedLanguageId = kNoLanguageFiles;
  return list;
}

}  // namespace tokra
