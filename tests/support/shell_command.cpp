// SPDX-License-Identifier: Apache-2.0
#include "shell_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tokra_test {
namespace {

// Runs shell command lines and gathers their output and exit status, either in one blocking call
// or in a forked shell that the caller can follow while it runs. The background form keeps its
// pipe ends, process id and scan position between calls; WaitForLine and Finish both fill one
// buffer through ReadMore. Finish gives up the process id, so the destructor then signals nobody.
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  // Set first, so that every command of a compound line writes its errors to the pipe.
  FILE* pipe = popen(("exec 2>&1; " + command).c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[512];
  while (const size_t got = fread(chunk, 1, sizeof chunk, pipe)) run.output.append(chunk, got);
  run.status = ExitStatus(pclose(pipe));
  return run;
}

BackgroundCommand::BackgroundCommand(const std::string& command) {
  int output[2];
  int input[2];
  if (pipe2(output, O_CLOEXEC) != 0) return;
  if (pipe2(input, O_CLOEXEC) != 0) {
    close(output[0]);
    close(output[1]);
    return;
  }
  m_pid = fork();
  if (m_pid == 0) {
    // A group of its own, so that what the shell starts ends with it.
    setpgid(0, 0);
    // The copies made by dup2 survive exec, while the original pipe ends are close-on-exec and
    // vanish.
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Set on both sides, so that the group exists whichever runs first.
  if (m_pid > 0) setpgid(m_pid, m_pid);
  close(input[0]);
  // While this end stayed open here, ReadMore would never see end of file.
  close(output[1]);
  m_input = input[1];
  m_output = output[0];
  if (m_pid < 0) {
    close(m_input);
    close(m_output);
    m_input = m_output = -1;
  }
}

BackgroundCommand::~BackgroundCommand() {
  if (m_input >= 0) close(m_input);
  if (m_output >= 0) close(m_output);
  if (m_pid > 0) {
    kill(-m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
}

bool BackgroundCommand::ReadMore() {
  if (m_output < 0) return false;
  char chunk[512];
  ssize_t got = 0;
  do {
    got = read(m_output, chunk, sizeof chunk);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  m_run.output.append(chunk, static_cast<size_t>(got));
  return true;
}

// Lines passed over are not looked at again: with "a\nport 5\n" and the prefix "port", m_scanned
// goes from 0 to 2 to 9.
std::string BackgroundCommand::WaitForLine(const std::string& prefix) {
  for (;;) {
    const size_t end = m_run.output.find('\n', m_scanned);
    if (end != std::string::npos) {
      std::string line = m_run.output.substr(m_scanned, end - m_scanned);
      m_scanned = end + 1;
      if (line.starts_with(prefix)) return line;
    } else if (!ReadMore()) {
      return {};
    }
  }
}

CommandRun BackgroundCommand::Finish() {
  // The order matters: a server that reads its input ends only after this, and a command blocked
  // on a full pipe can exit only once its output is drained.
  if (m_input >= 0) close(m_input);
  m_input = -1;
  while (ReadMore()) {
  }
  if (m_pid > 0) {
    int status = 0;
    if (waitpid(m_pid, &status, 0) == m_pid) m_run.status = ExitStatus(status);
    m_pid = -1;
  }
  return m_run;
}

}  // namespace tokra_test
