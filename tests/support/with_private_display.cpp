// SPDX-License-Identifier: Apache-2.0
// Runs a command with an X server of its own: with_private_display COMMAND [ARGUMENT...].
// Exits with the command's status (128 + the signal's number when a signal ended it).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "private_display.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: with_private_display COMMAND [ARGUMENT...]\n";
    return 2;
  }
  std::string why;
  const auto display = testdisplay::PrivateDisplay::Start(why);
  if (display == nullptr) {
    std::cerr << "with_private_display: no X server: " << why << "\n";
    return 1;
  }
  const pid_t command = fork();
  if (command < 0) {
    std::cerr << "with_private_display: cannot start " << argv[1] << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  if (command == 0) {
    execvp(argv[1], argv + 1);
    std::cerr << "with_private_display: cannot run " << argv[1] << ": " << std::strerror(errno) << "\n";
    _exit(127);
  }
  int status = 0;
  while (waitpid(command, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
