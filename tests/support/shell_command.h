// SPDX-License-Identifier: Apache-2.0
// Runs a shell command line for a test and collects what it wrote.
#pragma once

#include <string>

namespace tokra_test {

struct CommandRun {
  int status = -1;  // the exit status; -1 when the command did not exit normally
  std::string output;  // standard output and standard error, interleaved
};

CommandRun RunCommand(const std::string& command);

}  // namespace tokra_test
