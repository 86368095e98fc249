// SPDX-License-Identifier: Apache-2.0
// The real tokradmin binary, each case in a private mount namespace so that the lock
// file and settings file of this machine are never touched.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <ostream>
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

// A case of the script and the module it runs tokradmin on: "stand-in" or "own" (the
// project's own module over virtual tokens).
struct E2eCase {
  const char* name;
  const char* module;
};

void PrintTo(const E2eCase& e2eCase, std::ostream* out) { *out << e2eCase.name << " on " << e2eCase.module; }

class TokradminBinary : public testing::TestWithParam<E2eCase> {};

TEST_P(TokradminBinary, Case) {
  static const std::string refusal = MountNamespaceRefusal();
  if (!refusal.empty()) GTEST_SKIP() << "cannot make a private mount namespace here (" << refusal << ")";
  const std::string command = std::string("unshare -m ") + TOKRADMIN_E2E_SCRIPT + " " + GetParam().name + " " +
                              GetParam().module + " " + TOKRADMIN_BINARY + " " + CLOSE_WINDOW_BINARY + " " +
                              P11SIM_MODULE_DIR + " " + P11SIM_NOAUX_DIR + " " + P11SIM_INITFAIL_DIR + " " +
                              P11SIM_TOOL + " " + TKRVX_P11_MODULE_DIR + " " + USBSIM_LIBRARY + " " + TKR9K_SIM_TOOL +
                              " " + P11_OBJECTS_TOOL;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount in a private namespace here";
  if (WEXITSTATUS(status) == 78) GTEST_SKIP() << "a module written elsewhere is missing (see the output)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}

// The cases of the token's work run on both modules. The module-independent ones (the
// lock and settings files, closing, the language) and those of start-up failures only the
// stand-in's variants can make run on the stand-in alone; "own-module" is the own module's.
constexpr E2eCase kCases[] = {
    {"lock-file", "stand-in"},
    {"second-instance", "stand-in"},
    {"stale-lock", "stand-in"},
    {"close-exits-1", "stand-in"},
    {"no-module", "stand-in"},
    {"no-extension-table", "stand-in"},
    {"initialize-fails", "stand-in"},
    {"login-keystrokes", "stand-in"},
    {"login-keystrokes", "own"},
    {"data-view", "stand-in"},
    {"data-view", "own"},
    {"import-p12", "stand-in"},
    {"import-p12", "own"},
    {"token-operations", "stand-in"},
    {"token-operations", "own"},
    {"own-module", "own"},
    {"normal-user-language", "stand-in"},
    // The options that need no display, and modules written elsewhere chosen with --module.
    {"options-without-display", "stand-in"},
    {"module-by-name", "stand-in"},
    {"softhsm", "stand-in"},
    {"opensc-without-reader", "stand-in"},
};

// Stand-in runs keep their plain names; runs on the own module end in "_own".
INSTANTIATE_TEST_SUITE_P(EndToEnd, TokradminBinary, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<E2eCase>& info) {
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           if (std::string(info.param.module) == "own" && name != "ownmodule") name += "_own";
                           return name;
                         });

}  // namespace
