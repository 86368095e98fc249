// SPDX-License-Identifier: Apache-2.0
// Test equipment shared by the token library's tests: a virtual token on a bus
// private to the test, its APDU trace, and the library's log on stderr.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "usbsim_control.h"

struct usb_dev_handle;

namespace tkr9k_test {

std::string Hex(const uint8_t* bytes, size_t len);
std::string Hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes(const std::string& hex);

// A token with its own state file, attached as device "003" of a bus whose name
// is unique to this process, so that its inter-process lock is private too.
class VirtualToken {
 public:
  explicit VirtualToken(usbsim_layout layout = USBSIM_PERSONALISED, const std::string& deviceFile = "003");
  ~VirtualToken();
  VirtualToken(const VirtualToken&) = delete;
  VirtualToken& operator=(const VirtualToken&) = delete;

  void Set(const char* setting, long value) const;
  const std::string& Bus() const { return m_bus; }
  const std::string& DeviceFile() const { return m_deviceFile; }
  const std::string& StatePath() const { return m_statePath; }
  // Device file name, a 00 byte, bus directory name.
  std::vector<uint8_t> DeviceName() const;

  // The token's inter-process lock: threads and processes waiting for it, and
  // its value (1 while held); -1 before anyone opened it. A waiter waits for
  // the value to become 0, so the kernel counts it in GETZCNT.
  int LockWaiters() const;
  int LockValue() const;

  // Command APDUs the token received since the last call, upper-case hex.
  std::vector<std::string> TakeCommands();
  // Raw trace lines ("> ...", "< ...", "! ...") since the last call.
  std::vector<std::string> TakeTrace();
  // Returns once line is among the trace lines not taken yet, and takes the
  // lines up to it.
  void WaitForTraceLine(const std::string& line);

  // A bus name no other process uses.
  static std::string UniqueBusName();

 private:
  std::string LockName() const { return m_deviceFile + ":" + m_bus; }
  int LockSemctl(int command) const;
  // The trace lines from the one with the given index on.
  std::vector<std::string> TraceFrom(size_t index) const;

  TempDir m_dir;
  std::string m_bus;
  std::string m_deviceFile;
  std::string m_statePath;
  std::string m_tracePath;
  size_t m_traceConsumed = 0;
};

// Interface 0 of a token held through a libusb handle of the test's own, as
// another program or a handle in the middle of its exchange holds it; given
// up by Release or at the end.
class ForeignClaim {
 public:
  explicit ForeignClaim(const VirtualToken& token);
  ~ForeignClaim();
  ForeignClaim(const ForeignClaim&) = delete;
  ForeignClaim& operator=(const ForeignClaim&) = delete;
  void Release();

 private:
  usb_dev_handle* m_handle = nullptr;
};

// Routes the library's error lines to stderr for the rest of the process.
void EnableLibraryLogOnStderr();

// Returns once condition holds, checking every millisecond.
void WaitUntil(const std::function<bool()>& condition);

}  // namespace tkr9k_test
