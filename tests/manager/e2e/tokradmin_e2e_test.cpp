// SPDX-License-Identifier: Apache-2.0
// The real tokradmin binary, each case in a private mount namespace so that the lock
// file and settings file of this machine are never touched.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string>

namespace {

// Empty when this process may make a private mount namespace, else why it may not.
std::string MountNamespaceRefusal() {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::strerror(errno);
  const pid_t child = fork();
  if (child == 0) {
    const int error = unshare(CLONE_NEWNS) == 0 ? 0 : errno;
    (void)!write(pipeFds[1], &error, sizeof error);
    _exit(0);
  }
  close(pipeFds[1]);
  int error = ECHILD;
  (void)!read(pipeFds[0], &error, sizeof error);
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return error == 0 ? std::string() : std::strerror(error);
}

class TokradminBinary : public testing::TestWithParam<const char*> {};

TEST_P(TokradminBinary, Case) {
  static const std::string refusal = MountNamespaceRefusal();
  if (!refusal.empty()) GTEST_SKIP() << "cannot make a private mount namespace here (" << refusal << ")";
  const std::string command = std::string("unshare -m ") + TOKRADMIN_E2E_SCRIPT + " " + GetParam() + " " +
                              TOKRADMIN_BINARY + " " + CLOSE_WINDOW_BINARY + " " + P11SIM_MODULE_DIR + " " +
                              P11SIM_NOAUX_DIR + " " + P11SIM_INITFAIL_DIR + " " + P11SIM_TOOL + " " +
                              TKRVX_P11_MODULE_DIR + " " + USBSIM_LIBRARY + " " + TKR9K_SIM_TOOL;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount in a private namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, TokradminBinary,
                         testing::Values("lock-file", "second-instance", "stale-lock", "close-exits-1", "no-module",
                                         "no-extension-table", "initialize-fails", "login-keystrokes",
                                         "data-view", "import-p12", "own-module", "normal-user-language"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
