// The real tokradmin binary, each case in a private mount namespace so that the lock
// file and settings file of this machine are never touched.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

class TokradminBinary : public testing::TestWithParam<const char*> {};

TEST_P(TokradminBinary, Case) {
  if (geteuid() != 0) GTEST_SKIP() << "private mount namespaces need root";
  const std::string command = std::string("unshare -m ") + TOKRADMIN_E2E_SCRIPT + " " + GetParam() + " " +
                              TOKRADMIN_BINARY + " " + CLOSE_WINDOW_BINARY + " " + P11SIM_MODULE_DIR + " " +
                              P11SIM_NOAUX_DIR + " " + P11SIM_INITFAIL_DIR + " " + P11SIM_TOOL;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount in a private namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, TokradminBinary,
                         testing::Values("lock-file", "second-instance", "stale-lock", "close-exits-1", "no-module",
                                         "no-extension-table", "initialize-fails", "login-keystrokes",
                                         "data-view", "import-p12"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
