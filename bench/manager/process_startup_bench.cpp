// SPDX-License-Identifier: Apache-2.0
// Whole-process start-up: from starting the program to its main window mapped on the X
// display, for tokradmin on the stand-in module with 1 and 64 slots and for a bare wx
// program beside it. Each run is a fresh process in a private mount namespace with its
// own /tmp (the lock file lives there), killed once its window is mapped. CTest runs it
// with an X server of its own, so no other program's window is counted.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "startup_scenario.h"

namespace {

// The top-level folders of /tmp that the programs need: their own (a build tree keeps the
// libraries beside the program), the stand-in module's and the X cookie's. They stay
// visible in the private /tmp.
std::vector<std::string> KeptTmpFolders() {
  std::vector<std::string> kept;
  const char* cookie = std::getenv("XAUTHORITY");
  for (const char* path : {TOKRADMIN_BINARY, BARE_FRAME_APP, P11SIM_MODULE_DIR, cookie}) {
    if (path == nullptr) continue;
    std::error_code ignored;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, ignored);
    auto part = real.begin();
    if (real.root_path() != "/" || ++part == real.end() || *part != "tmp" || ++part == real.end()) continue;
    const std::string top = "/tmp/" + part->string();
    if (std::find(kept.begin(), kept.end(), top) == kept.end()) kept.push_back(top);
  }
  return kept;
}

// In the child: a private /tmp keeping the folders above (each reached through a handle
// opened in the new namespace before the new /tmp hides it: a bind mount takes its source
// from the caller's own namespace only), a private settings folder where the machine has
// one and a user's settings folder in the private /tmp, the stand-in's scenario, then the
// program. Exit status 77 when the namespace is refused.
[[noreturn]] void RunChild(const char* program, int slots, const std::vector<std::string>& kept) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
  std::vector<int> handles;
  for (const std::string& folder : kept) handles.push_back(open(folder.c_str(), O_PATH | O_DIRECTORY));
  if (mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0) _exit(77);
  for (size_t i = 0; i < kept.size(); ++i) {
    const std::string handle = "/proc/self/fd/" + std::to_string(handles[i]);
    if (handles[i] < 0 || mkdir(kept[i].c_str(), 0700) != 0 ||
        mount(handle.c_str(), kept[i].c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      _exit(78);
    }
    close(handles[i]);
  }
  struct stat settings {};
  if (stat("/usr/local/vxsrv", &settings) == 0) mount("tmpfs", "/usr/local/vxsrv", "tmpfs", 0, nullptr);
  std::ofstream("/tmp/bench.scenario") << StartupScenario(slots);
  setenv("P11SIM_SCENARIO", "/tmp/bench.scenario", 1);
  setenv("XDG_CONFIG_HOME", "/tmp/config", 1);
  setenv("P11SIM_CONTROL", "off", 1);
  setenv("LD_LIBRARY_PATH", P11SIM_MODULE_DIR, 1);
  execl(program, program, static_cast<char*>(nullptr));
  _exit(127);
}

// Milliseconds from fork to the first top-level window mapped; negative on failure.
double StartToMapped(Display* display, const char* program, int slots) {
  static const std::vector<std::string> kept = KeptTmpFolders();
  XSync(display, True);  // drop events of earlier runs
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) RunChild(program, slots, kept);
  double elapsed = -1;
  pollfd x{ConnectionNumber(display), POLLIN, 0};
  const auto deadline = start + std::chrono::seconds(30);
  while (elapsed < 0 && std::chrono::steady_clock::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && elapsed < 0) {
        elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      }
    }
    int status = 0;
    if (elapsed < 0 && waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? -WEXITSTATUS(status) : -1;
    if (elapsed < 0) poll(&x, 1, 50);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return elapsed;
}

// One connection for the whole run: the server resets when its last client leaves.
Display* Connection() {
  static Display* display = [] {
    Display* opened = XOpenDisplay(nullptr);
    if (opened != nullptr) XSelectInput(opened, DefaultRootWindow(opened), SubstructureNotifyMask);
    return opened;
  }();
  return display;
}

void MeasureProcess(benchmark::State& state, const char* program, int slots) {
  Display* display = Connection();
  if (display == nullptr) return state.SkipWithError("no X display");
  for (auto _ : state) {
    const double ms = StartToMapped(display, program, slots);
    if (ms == -77) return state.SkipWithError("skipped: no private mount namespace here (needs root)");
    if (ms == -78) return state.SkipWithError("the program's folders under /tmp cannot be kept in the private /tmp");
    if (ms < 0) return state.SkipWithError("the program did not map a window");
    state.SetIterationTime(ms / 1000.0);
  }
}

void BM_BareWxProgramExecToMapped(benchmark::State& state) { MeasureProcess(state, BARE_FRAME_APP, 0); }
BENCHMARK(BM_BareWxProgramExecToMapped)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_TokradminExecToMapped(benchmark::State& state) {
  MeasureProcess(state, TOKRADMIN_BINARY, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_TokradminExecToMapped)->Arg(1)->Arg(64)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
