// SPDX-License-Identifier: Apache-2.0
// The sending side of the control socket.
#pragma once

#include <string>
#include <string_view>

namespace p11sim {

enum class SendResult { kAnswered, kNobodyListening, kFailed };

// Sends one command line and reads the one-line answer into `reply`.
SendResult SendControlCommand(const std::string& socketPath, std::string_view line, std::string& reply);

}  // namespace p11sim
