// SPDX-License-Identifier: Apache-2.0
// Where the user's own settings live, from the environment of the session.
#include "manager_paths.h"

#include <cstdlib>

namespace tokra {

std::string UserSettingsDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/tokradmin";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/tokradmin";
  return {};
}

}  // namespace tokra
