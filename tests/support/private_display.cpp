// SPDX-License-Identifier: Apache-2.0
#include "private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace testdisplay {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(60);  // a sanitizer build on a loaded machine
constexpr std::uint16_t kFamilyWild = 0xFFFF;           // any address of the machine

void AppendField(std::string& out, const std::string& field) {
  out.push_back(static_cast<char>(field.size() >> 8));
  out.push_back(static_cast<char>(field.size() & 0xFF));
  out += field;
}

// One authority-file entry for MIT-MAGIC-COOKIE-1: family, address, display number, name,
// data, each but the family with a big-endian 16-bit length before it. The server reads
// every entry whatever its number; a client looks for its display's number.
std::string AuthorityEntry(const std::string& number, const std::string& cookie) {
  std::string entry{static_cast<char>(kFamilyWild >> 8), static_cast<char>(kFamilyWild & 0xFF)};
  AppendField(entry, "");
  AppendField(entry, number);
  AppendField(entry, "MIT-MAGIC-COOKIE-1");
  AppendField(entry, cookie);
  return entry;
}

// Replaces path with content in one step, so a client never reads half a file.
bool WriteAtomically(const std::string& path, const std::string& content) {
  const std::string partial = path + ".new";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) return false;
  }
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the display number the server writes once it listens, until end of file or the
// start limit. Empty when none came.
std::string ReadDisplayNumber(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (text.find('\n') == std::string::npos && text.size() < 16) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return {};
    char chunk[16];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    text.append(chunk, static_cast<size_t>(got));
  }
  const size_t end = text.find('\n');
  if (end == std::string::npos || end == 0) return {};
  text.resize(end);
  for (char c : text) {
    if (c < '0' || c > '9') return {};
  }
  return text;
}

}  // namespace

std::unique_ptr<PrivateDisplay> PrivateDisplay::Start(std::string& why) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tokra-display-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    why = std::string("cannot make a folder for the X cookie: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<PrivateDisplay> display(new PrivateDisplay(pattern));
  const std::string authority = display->folder_ + "/Xauthority";
  const std::string log = display->folder_ + "/Xvfb.log";

  std::string cookie(16, '\0');
  if (getrandom(cookie.data(), cookie.size(), 0) != static_cast<ssize_t>(cookie.size())) {
    why = "no random bytes for the X cookie";
    return nullptr;
  }
  if (!WriteAtomically(authority, AuthorityEntry("", cookie))) {
    why = "cannot write the X cookie file " + authority;
    return nullptr;
  }

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    why = std::string("no pipe for the display number: ") + std::strerror(errno);
    return nullptr;
  }
  const std::string fdText = std::to_string(pipeFds[1]);
  std::vector<const char*> argv{"Xvfb", "-displayfd", fdText.c_str(), "-auth", authority.c_str(), "-screen", "0",
                                "1280x1024x24", "-nolisten", "tcp",
                                // A server resets when its last client leaves; a client
                                // connecting during the reset would fail.
                                "-noreset", nullptr};
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    why = std::string("cannot start Xvfb: ") + std::strerror(errno);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return nullptr;
  }
  if (child == 0) {
    // Only async-signal-safe calls until exec. The server must not hold the test's output
    // open (a test runner waits for it to close) and must not outlive the test.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(126);
    const int nothing = open("/dev/null", O_RDONLY);
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (nothing < 0 || logFd < 0 || dup2(nothing, 0) < 0 || dup2(logFd, 1) < 0 || dup2(logFd, 2) < 0) _exit(126);
    if (fcntl(pipeFds[1], F_SETFD, 0) != 0) _exit(126);
    execvp(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(pipeFds[1]);
  const auto stop = [child] {
    int status = 0;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return status;
  };
  const std::string number = ReadDisplayNumber(pipeFds[0]);
  close(pipeFds[0]);
  if (number.empty()) {
    const int status = stop();
    why = WIFEXITED(status) && WEXITSTATUS(status) == 127
              ? "Xvfb is not installed"
              : "Xvfb reported no display number; its log:\n" + ReadFile(log);
    return nullptr;
  }
  // The clients look up the cookie by display number.
  if (!WriteAtomically(authority, AuthorityEntry(number, cookie))) {
    stop();
    why = "cannot write the X cookie file " + authority;
    return nullptr;
  }
  display->name_ = ":" + number;
  setenv("DISPLAY", display->name_.c_str(), 1);
  setenv("XAUTHORITY", authority.c_str(), 1);
  return display;
}

PrivateDisplay::~PrivateDisplay() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace testdisplay
