// SPDX-License-Identifier: Apache-2.0
// The X server a test program starts for itself: one of its own even when many programs
// start at once, and closed to clients without its cookie.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "private_display.h"

namespace {

using testdisplay::PrivateDisplay;

// Forks eight children that each start a server and send its name, or the reason it failed,
// through one pipe, then checks that the parent gathered eight different names that begin with a
// colon. A second pipe holds the children until the names are in. The other test opens the display
// with the cookie file that Start put in XAUTHORITY, then with an empty file, and expects the
// second try to be refused.
TEST(PrivateDisplay, ProgramsStartingAtOnceGetServersOfTheirOwn) {
  constexpr int kPrograms = 8;
  int names[2], hold[2];
  ASSERT_EQ(pipe(names), 0);
  ASSERT_EQ(pipe(hold), 0);
  std::vector<pid_t> programs;
  for (int i = 0; i < kPrograms; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(names[0]);
      // Without this the child's own write end would keep its read below from ever seeing end of
      // file.
      close(hold[1]);
      std::string why;
      const auto display = PrivateDisplay::Start(why);
      const std::string line = (display ? display->name() : "failed: " + why) + "\n";
      (void)!write(names[1], line.data(), line.size());
      // Keep the server until the parent has every name, so all of them run at once.
      char end;
      (void)!read(hold[0], &end, 1);
      _exit(0);
    }
    programs.push_back(child);
  }
  close(names[1]);
  close(hold[0]);
  std::string text;
  char chunk[256];
  for (ssize_t got;
       std::count(text.begin(), text.end(), '\n') < kPrograms && (got = read(names[0], chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<size_t>(got));
  }
  // Closing the last write end gives the waiting children end of file, which lets them exit;
  // waiting for them first would hang.
  close(hold[1]);
  for (pid_t program : programs) waitpid(program, nullptr, 0);
  close(names[0]);

  std::set<std::string> distinct;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string name = text.substr(start, end - start);
    // A line such as "failed: ..." has no colon at position 0, so the reason is shown here.
    EXPECT_EQ(name.rfind(':', 0), 0u) << name;
    distinct.insert(name);
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kPrograms)) << text;
}

TEST(PrivateDisplay, OnlyClientsWithTheCookieConnect) {
  std::string why;
  const auto display = PrivateDisplay::Start(why);
  ASSERT_NE(display, nullptr) << why;
  EXPECT_EQ(std::getenv("DISPLAY"), display->name());

  Display* withCookie = XOpenDisplay(display->name().c_str());
  EXPECT_NE(withCookie, nullptr);
  if (withCookie != nullptr) XCloseDisplay(withCookie);

  const std::string cookie = std::getenv("XAUTHORITY");
  // It lies beside the cookie file, so the display's destructor removes it with the folder.
  const std::string empty = cookie + ".empty";
  std::ofstream{empty};
  setenv("XAUTHORITY", empty.c_str(), 1);
  Display* withoutCookie = XOpenDisplay(display->name().c_str());
  EXPECT_EQ(withoutCookie, nullptr);
  if (withoutCookie != nullptr) XCloseDisplay(withoutCookie);
  setenv("XAUTHORITY", cookie.c_str(), 1);
}

}  // namespace
