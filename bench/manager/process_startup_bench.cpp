// Whole-process start-up: from starting the program to its main window mapped on the X
// display, for tokradmin on the stand-in module with 1 and 64 slots and for a bare wx
// program beside it. Each run is a fresh process in a private mount namespace with its
// own /tmp (the lock file lives there), killed once its window is mapped.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "startup_scenario.h"

namespace {

// The X authority the programs need; its file usually lives under the /tmp they lose.
std::string XAuthority() {
  const char* path = std::getenv("XAUTHORITY");
  if (path == nullptr) return {};
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// In the child: a private /tmp (and settings folder, where the machine has one), the
// stand-in's scenario, then the program. Exit status 77 when the namespace is refused.
[[noreturn]] void RunChild(const char* program, int slots, const std::string& xauthority) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0) {
    _exit(77);
  }
  struct stat settings {};
  if (stat("/usr/local/vxsrv", &settings) == 0) mount("tmpfs", "/usr/local/vxsrv", "tmpfs", 0, nullptr);
  std::ofstream("/tmp/bench.scenario") << StartupScenario(slots);
  if (!xauthority.empty()) {
    std::ofstream("/tmp/bench.Xauthority", std::ios::binary) << xauthority;
    setenv("XAUTHORITY", "/tmp/bench.Xauthority", 1);
  }
  setenv("P11SIM_SCENARIO", "/tmp/bench.scenario", 1);
  setenv("P11SIM_CONTROL", "off", 1);
  setenv("LD_LIBRARY_PATH", P11SIM_MODULE_DIR, 1);
  execl(program, program, static_cast<char*>(nullptr));
  _exit(127);
}

// Milliseconds from fork to the first top-level window mapped; negative on failure.
double StartToMapped(Display* display, const char* program, int slots) {
  static const std::string xauthority = XAuthority();
  XSync(display, True);  // drop events of earlier runs
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) RunChild(program, slots, xauthority);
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
    if (ms == -77) return state.SkipWithError("no private mount namespace here (needs root)");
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
