// SPDX-License-Identifier: Apache-2.0
#include "virtual_token.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>
#include <usb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/msglog.h"
#include "support/process_mutex.h"

namespace tkr9k_test {

namespace fs = std::filesystem;

namespace {

// Gives tests a simulated token with its own bus, state file and trace, plus helpers for hex text,
// waiting and logging. VirtualToken creates the state, attaches it and starts the trace; settings
// are then changed through the state file. Trace readers share m_traceConsumed, so lines taken by
// one call are not returned by a later one. ForeignClaim plays a second user of the interface
// through its own USB handle. Simulator errors reported through Check become exceptions.
void Check(int usbsimResult, const char* what) {
  if (usbsimResult != 0) throw std::runtime_error(std::string(what) + ": " + usbsim_last_error());
}

}  // namespace

std::string Hex(const uint8_t* bytes, size_t len) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < len; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // Takes two digits at a time; an odd last digit is ignored, so "52360" gives 52 36.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The process id keeps test programs running side by side apart, and the counter separates tokens
// within one: t4711-0, then t4711-1.
std::string VirtualToken::UniqueBusName() {
  static std::atomic<int> counter{0};
  return "t" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// The paths are built from m_dir, so the class must declare m_dir before them: members are
// initialised in order of declaration.
VirtualToken::VirtualToken(usbsim_layout layout, const std::string& deviceFile)
    : m_bus(UniqueBusName()),
      m_deviceFile(deviceFile),
      m_statePath(m_dir.Path() + "/token.state"),
      m_tracePath(m_dir.Path() + "/apdu.trace") {
  Check(usbsim_state_create(m_statePath.c_str(), layout, nullptr), "usbsim_state_create");
  Check(usbsim_attach_token(m_bus.c_str(), m_deviceFile.c_str(), m_statePath.c_str()), "usbsim_attach_token");
  // The call names no token, so with two tokens alive the trace goes to the file of the one built
  // last.
  Check(usbsim_set_trace_file(m_tracePath.c_str()), "usbsim_set_trace_file");
}

VirtualToken::~VirtualToken() {
  // Tracing stops here because m_dir is destroyed only after this body.
  usbsim_set_trace_file(nullptr);
  usbsim_detach(m_bus.c_str(), m_deviceFile.c_str());
  // The token's named lock outlives every process that opened it.
  our_test_namespace::CProcessMutex().ReMove(LockName().c_str());
}

int VirtualToken::LockSemctl(int command) const {
  // A count of 0 without IPC_CREAT only looks up an existing semaphore, so asking about the lock
  // does not create it; -1 means it was not found.
  const int id = semget(our_test_namespace::StringToKey(LockName().c_str()), 0, 0);
  return id == -1 ? -1 : semctl(id, 0, command);
}

// GETZCNT counts the processes waiting for the semaphore to become zero.
int VirtualToken::LockWaiters() const { return LockSemctl(GETZCNT); }

int VirtualToken::LockValue() const { return LockSemctl(GETVAL); }

void VirtualToken::Set(const char* setting, long value) const {
  Check(usbsim_set_setting(m_statePath.c_str(), setting, value), setting);
}

// Device file 005 on bus t12-0 gives 005, a zero byte and t12-0, with no zero at the end.
std::vector<uint8_t> VirtualToken::DeviceName() const {
  std::vector<uint8_t> name(m_deviceFile.begin(), m_deviceFile.end());
  name.push_back(0);
  name.insert(name.end(), m_bus.begin(), m_bus.end());
  return name;
}

// Reads the file from the start on each call, so it sees lines added since; index counts from the
// first line, and a file that cannot be opened gives an empty list.
std::vector<std::string> VirtualToken::TraceFrom(size_t index) const {
  std::ifstream in(m_tracePath);
  std::vector<std::string> lines;
  std::string line;
  for (size_t at = 0; std::getline(in, line); ++at) {
    if (at >= index) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> VirtualToken::TakeTrace() {
  std::vector<std::string> lines = TraceFrom(m_traceConsumed);
  // After 5 lines have been taken, the next call starts at index 5.
  m_traceConsumed += lines.size();
  return lines;
}

void VirtualToken::WaitForTraceLine(const std::string& line) {
  size_t taken = 0;
  WaitUntil([&] {
    const std::vector<std::string> lines = TraceFrom(m_traceConsumed);
    const auto found = std::find(lines.begin(), lines.end(), line);
    // Counts the match itself: found at offset 3, it uses up 4 lines and leaves later ones for
    // TakeTrace.
    taken = static_cast<size_t>(found - lines.begin()) + 1;
    return found != lines.end();
  });
  m_traceConsumed += taken;
}

ForeignClaim::ForeignClaim(const VirtualToken& token) {
  usb_init();
  usb_find_busses();
  usb_find_devices();
  // Both loops also test m_handle, so the search ends with the first match opened.
  for (struct usb_bus* bus = usb_get_busses(); bus != nullptr && m_handle == nullptr; bus = bus->next) {
    for (struct usb_device* dev = bus->devices; dev != nullptr && m_handle == nullptr; dev = dev->next) {
      if (token.Bus() == bus->dirname && token.DeviceFile() == dev->filename) m_handle = usb_open(dev);
    }
  }
  if (m_handle != nullptr && usb_claim_interface(m_handle, 0) == 0) return;
  // Fetched before usb_close, which could replace the message. The handle must be closed here,
  // since a constructor that throws gets no destructor call.
  const std::string why = usb_strerror();
  if (m_handle != nullptr) usb_close(m_handle);
  throw std::runtime_error("cannot claim the token: " + why);
}

ForeignClaim::~ForeignClaim() {
  if (m_handle != nullptr) usb_close(m_handle);
}

// Gives up the interface only; the handle stays open until destruction.
void ForeignClaim::Release() { usb_release_interface(m_handle, 0); }

std::vector<std::string> VirtualToken::TakeCommands() {
  std::vector<std::string> commands;
  for (const std::string& line : TakeTrace()) {
    // Searching at position 0 only makes rfind a prefix test. "> 0084000008" yields 0084000008,
    // while replies and claim lines are used up without being returned.
    if (line.rfind("> ", 0) == 0 && line != "> ATR") commands.push_back(line.substr(2));
  }
  return commands;
}

// Tests the condition before the first sleep and has no time limit, so the condition must be
// certain to come true.
void WaitUntil(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void EnableLibraryLogOnStderr() {
  static bool done = false;
  if (done) return;
  done = true;
  static TempDir root;  // the logger reads its configuration from here once
  fs::create_directory(root.Path() + "/conf");
  // The unnamed stream closes at the end of this statement, so the configuration is on disk before
  // SetEnvRoot is called.
  std::ofstream(root.Path() + "/conf/msglog.cfg") << "LOG_TO_STDOUT\nTSP_TKR9K=error\n";
  get_msg_logger()->SetEnvRoot(root.Path().c_str());
}

}  // namespace tkr9k_test
