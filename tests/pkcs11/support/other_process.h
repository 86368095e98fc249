// SPDX-License-Identifier: Apache-2.0
// A second process of a test, with the module of its own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace p11_test {

// A second process with the module of its own: forked before this process
// initialises the module, it runs body when told to and ends.
class OtherProcess {
 public:
  template <typename Body>
  explicit OtherProcess(Body body) {
    if (pipe(m_go) != 0) return;
    m_pid = fork();
    if (m_pid != 0) return;
    char step = 0;
    const bool ok = read(m_go[0], &step, 1) == 1 && body();
    _exit(ok ? 0 : 1);
  }
  ~OtherProcess() {
    for (const int fd : m_go) close(fd);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // Lets body run and waits for the process to end; whether body succeeded.
  bool Run() {
    const char step = 'g';
    int status = -1;
    return m_pid > 0 && write(m_go[1], &step, 1) == 1 && waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

 private:
  int m_go[2] = {-1, -1};
  pid_t m_pid = -1;
};

}  // namespace p11_test
