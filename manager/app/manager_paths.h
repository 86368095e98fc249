// SPDX-License-Identifier: Apache-2.0
// The places the manager keeps its lock, settings and language files.
#pragma once

#include <string>

namespace tokra {

// The user's own settings folder: $XDG_CONFIG_HOME/tokradmin, or ~/.config/tokradmin when
// that is unset or not absolute (as the XDG base directory rules say); empty without HOME.
std::string UserSettingsDirectory();

}  // namespace tokra

struct ManagerPaths {
  std::string lockDirectory = "/tmp";
  std::string dataDirectory = "/usr/local/vxsrv";
  // Holds the user's settings where the fixed file cannot be written; empty: none.
  std::string userSettingsDirectory = tokra::UserSettingsDirectory();

  std::string SettingsFile() const { return dataDirectory + "/KeyvaneMgr.cfg"; }
  std::string UserSettingsFile() const {
    return userSettingsDirectory.empty() ? std::string() : userSettingsDirectory + "/KeyvaneMgr.cfg";
  }
  // Directory and base name handed to the language manager.
  std::string LanguageDirectory() const { return dataDirectory + "/"; }
  static constexpr const char* kLanguageBaseName = "lang/tokradmin";
  // The directory the language selection lists.
  std::string LanguageListDirectory() const { return dataDirectory + "/lang/"; }
};
