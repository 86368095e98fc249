// SPDX-License-Identifier: Apache-2.0
// Runs a shell command line for a test and collects what it wrote.
#pragma once

#include <sys/types.h>

#include <string>

namespace tokra_test {

struct CommandRun {
  int status = -1;     // the exit status; -1 when the command did not exit normally
  std::string output;  // standard output and standard error, interleaved
};

CommandRun RunCommand(const std::string& command);

// A command line running beside the test, such as a server, read as it writes. Its
// standard input stays open (servers that read it end at its end of file) until Finish;
// a command not finished is terminated with its process group at destruction.
class BackgroundCommand {
 public:
  explicit BackgroundCommand(const std::string& command);
  ~BackgroundCommand();
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;

  // The first line written that starts with prefix, without its line end; empty when the
  // command's output ended without one.
  std::string WaitForLine(const std::string& prefix);
  // Closes the standard input, waits for the command to end: its status and all it wrote.
  CommandRun Finish();

 private:
  // Appends what the command writes next; false at the end of its output.
  bool ReadMore();

  pid_t m_pid = -1;
  int m_output = -1;
  int m_input = -1;
  size_t m_scanned = 0;  // the output up to here holds no line looked at yet
  CommandRun m_run;
};

}  // namespace tokra_test
