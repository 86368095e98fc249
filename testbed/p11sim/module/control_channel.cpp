// SPDX-License-Identifier: Apache-2.0
#include "control_channel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace p11sim {

namespace {

// Tested before each read, so a line can pass it by part of a chunk: at 4095 bytes one more read
// of up to 512 is still taken.
constexpr size_t kMaxLine = 4096;
// Bounds each wait for data, because a silent client holds up the other clients and also Stop(),
// which waits for the thread.
constexpr int kReadTimeoutMs = 2000;

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, so the last byte stays zero from the memset and
  // terminates the string.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// A socket file that nobody answers is left over from a process that died.
bool IsStaleSocket(const std::string& path, const sockaddr_un& address) {
  struct stat info;
  // A missing file also counts as success, since the path is then free to bind. lstat() does not
  // follow links, so a symbolic link fails the socket test below and is left alone.
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISSOCK(info.st_mode)) return false;
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool answered = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  if (answered) return false;
  // bind() fails on an existing file, so the dead socket has to go first.
  unlink(path.c_str());
  return true;
}

bool PeerIsSameUser(int connection) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == geteuid();
}

bool ReadLine(int connection, std::string& line) {
  char chunk[512];
  while (line.size() < kMaxLine) {
    pollfd ready{connection, POLLIN, 0};
    if (poll(&ready, 1, kReadTimeoutMs) <= 0) return false;
    ssize_t got = read(connection, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // End of stream also ends a command, so a client may leave out the newline if it closes its
    // sending side; with nothing received the read fails.
    if (got <= 0) return !line.empty();
    line.append(chunk, static_cast<size_t>(got));
    size_t newline = line.find('\n');
    if (newline != std::string::npos) {
      line.resize(newline);
      return true;
    }
  }
  return false;
}

void WriteAll(int connection, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a client that hung up into an error return; otherwise SIGPIPE could end
    // the application that loaded the module.
    ssize_t sent = send(connection, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    text.remove_prefix(static_cast<size_t>(sent));
  }
}

}  // namespace

ControlChannel::~ControlChannel() { Stop(); }

bool ControlChannel::Start(const std::string& path, Handler handler) {
  Stop();
  sockaddr_un address;
  if (!MakeAddress(path, address) || !IsStaleSocket(path, address)) return false;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The mask makes bind() create the socket file for its owner only. It applies to the whole
  // process, so it is put back right after.
  mode_t oldMask = umask(0077);
  bool bound = listener >= 0 && bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(oldMask);
  if (!bound || listen(listener, 8) != 0) {
    // Only a file that this call created is removed.
    if (bound) unlink(path.c_str());
    if (listener >= 0) close(listener);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return false;
  }
  // Run() reads these members without a lock, so they must be set before the thread starts.
  path_ = path;
  handler_ = std::move(handler);
  listener_ = listener;
  wakeRead_ = pipeEnds[0];
  wakeWrite_ = pipeEnds[1];
  thread_ = std::thread(&ControlChannel::Run, this);
  return true;
}

void ControlChannel::Stop() {
  if (listener_ < 0) return;
  char stop = 1;
  while (write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
  }
  // The thread still polls the descriptors, so they are closed only after the join.
  if (thread_.joinable()) thread_.join();
  unlink(path_.c_str());
  close(listener_);
  close(wakeRead_);
  close(wakeWrite_);
  listener_ = wakeRead_ = wakeWrite_ = -1;
  path_.clear();
}

void ControlChannel::Run() {
  for (;;) {
    pollfd ready[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The byte is never read from the pipe, so the stop request stays visible until Run() sees it.
    if (ready[1].revents) return;
    if (!(ready[0].revents & POLLIN)) continue;
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Serve(connection);
    close(connection);
  }
}

void ControlChannel::Serve(int connection) {
  if (!PeerIsSameUser(connection)) {
    WriteAll(connection, "error permission denied\n");
    return;
  }
  std::string line;
  if (!ReadLine(connection, line)) {
    WriteAll(connection, "error incomplete command\n");
    return;
  }
  std::string reply = handler_(line);
  if (reply.empty() || reply.back() != '\n') reply += '\n';
  WriteAll(connection, reply);
}

}  // namespace p11sim
