// SPDX-License-Identifier: Apache-2.0
// An X server that belongs to one process alone, so that tests running side by side never
// see each other's windows or receive each other's keystrokes.
#pragma once

#include <memory>
#include <string>

namespace testdisplay {

class PrivateDisplay {
 public:
  // Starts Xvfb on a display number the server picks itself (-displayfd: the kernel's bind
  // decides, so parallel starts cannot collide), reachable only with a fresh cookie, and
  // points DISPLAY and XAUTHORITY of this process at it. On failure returns nullptr and
  // sets why. The server ends with the calling thread's process (it gets SIGTERM then),
  // after everything the process did on the display, its exit included.
  static std::unique_ptr<PrivateDisplay> Start(std::string& why);

  // Removes the cookie file; connections already made keep working.
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  explicit PrivateDisplay(std::string folder) : folder_(std::move(folder)) {}

  std::string folder_;  // holds the cookie file and the server's log
  std::string name_;    // ":N"
};

}  // namespace testdisplay
