// SPDX-License-Identifier: Apache-2.0
// The stand-in scenario the start-up benchmarks share: `slots` readers, every other one
// holding a token.
#pragma once

#include <string>

inline std::string StartupScenario(int slots) {
  std::string text;
  for (int id = 1; id <= slots; ++id) {
    const std::string n = std::to_string(id);
    text += "[slot " + n + "]\ndescription = Reader " + n + "\ntoken_present = " + (id % 2 ? "1" : "0") + "\n";
    if (id % 2) text += "[token " + n + "]\nlabel = Token " + n + "\n";
  }
  return text;
}
