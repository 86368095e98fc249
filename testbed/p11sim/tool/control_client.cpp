// SPDX-License-Identifier: Apache-2.0
#include "tool/control_client.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace p11sim {

namespace {

// Sends one line over a Unix stream socket and collects the answer until the peer closes the
// connection or the size limit is reached. Each call opens and closes its own connection.
constexpr size_t kMaxReply = 64 * 1024;
constexpr int kReplyTimeoutMs = 5000;

bool SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; a SIGPIPE would end the process.
    ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

}  // namespace

SendResult SendControlCommand(const std::string& socketPath, std::string_view line, std::string& reply) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte stays free for the terminating NUL, which the zeroed address already holds.
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return SendResult::kFailed;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SendResult::kFailed;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Read before close, which may change errno. A missing socket file and one without a listener
    // both count as nobody listening.
    bool absent = errno == ENOENT || errno == ECONNREFUSED;
    close(fd);
    return absent ? SendResult::kNobodyListening : SendResult::kFailed;
  }
  std::string message(line);
  message += '\n';
  bool ok = SendAll(fd, message);
  reply.clear();
  char chunk[1024];
  while (ok && reply.size() < kMaxReply) {
    pollfd ready{fd, POLLIN, 0};
    // The timeout applies to each wait, not to the whole answer.
    if (poll(&ready, 1, kReplyTimeoutMs) <= 0) {
      ok = false;
      break;
    }
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    reply.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  while (!reply.empty() && reply.back() == '\n') reply.pop_back();
  return ok ? SendResult::kAnswered : SendResult::kFailed;
}

}  // namespace p11sim
