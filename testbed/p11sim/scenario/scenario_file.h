// SPDX-License-Identifier: Apache-2.0
// The scenario file: a line-oriented text form of Scenario.
//
//   # comment
//   seconds_per_minute = 60
//   fault = C_Login 0xa0 2                 function or extension entry, result,
//                                          number of calls
//   [slot 0]
//   description = Tokra USB Key Reader 0   text values are %XX-escaped
//   manufacturer = Tokra
//   hardware_version = 1.0
//   firmware_version = 1.0
//   token_present = 1
//   login_timeout = 0                      minutes, 0..240
//   slot_info_fault = 0x0                  result of C_GetSlotInfo, 0 = none
//   token_info_fault = 0x0                 result of C_GetTokenInfo, 0 = none
//   [token 0]                              the token belonging to slot 0
//   label = Demo Token
//   model = Tokra9000
//   serial = 000000007A000000
//   manufacturer = Tokra
//   hardware_version = 1.0
//   firmware_version = 1.0
//   initialized = 1
//   write_protected = 0
//   pin_length = 4 16                      minimum, maximum
//   so_pin = pbkdf2-sha256$...             absent: no PIN set
//   so_tries = 10 10                       left, maximum
//   user_pin = pbkdf2-sha256$...
//   user_tries = 6 6
//   memory = 32768 32768                   total public, total private bytes
//   rsa_key_bits = 1024 2048
//   sessions = 16 16                       maximum sessions, maximum rw sessions
//   [object 0]                             a token object of the token in slot 0
//   0x00000000 = 0100000000000000          attribute type = value in hex (a CK_ULONG in the
//                                          machine's bytes: 8 here, 4 on 32-bit x86)
#pragma once

#include "scenario.h"

#include <string>
#include <string_view>

namespace p11sim {

std::string FormatScenario(const Scenario& scenario);
// On failure `error` names the line and the fault; `scenario` is untouched.
bool ParseScenario(std::string_view text, Scenario& scenario, std::string& error);

bool LoadScenarioFile(const std::string& path, Scenario& scenario, std::string& error);
// Writes a temporary file next to `path` and renames it over `path`.
bool SaveScenarioFile(const std::string& path, const Scenario& scenario, std::string& error);

}  // namespace p11sim
