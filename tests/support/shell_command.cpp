// SPDX-License-Identifier: Apache-2.0
#include "shell_command.h"

#include <sys/wait.h>

#include <cstdio>

namespace tokra_test {

CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[512];
  while (const size_t got = fread(chunk, 1, sizeof chunk, pipe)) run.output.append(chunk, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace tokra_test
