// SPDX-License-Identifier: Apache-2.0
// The control command language shared by p11sim_command(), the control socket
// and the p11sim tool.
#pragma once

#include "pkcs11_api.h"

#include <string>
#include <string_view>

namespace p11sim {

// Runs one command line against the module; `reply` gets "ok", the state
// listing, or "error <text>".
CK_RV RunCommand(std::string_view line, std::string& reply);

// True for commands whose effect is saved in the scenario file, so the tool
// may apply them to the file when no process has the module loaded.
bool IsLastingCommand(std::string_view line);

}  // namespace p11sim
