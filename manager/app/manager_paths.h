// The places the manager keeps its lock, settings and language files.
#pragma once

#include <string>

struct ManagerPaths {
  std::string lockDirectory = "/tmp";
  std::string dataDirectory = "/usr/local/vxsrv";

  std::string SettingsFile() const { return dataDirectory + "/KeyvaneMgr.cfg"; }
  // Directory and base name handed to the language manager.
  std::string LanguageDirectory() const { return dataDirectory + "/"; }
  static constexpr const char* kLanguageBaseName = "lang/tokradmin";
  // The directory the language selection lists.
  std::string LanguageListDirectory() const { return dataDirectory + "/lang/"; }
};
