// SPDX-License-Identifier: Apache-2.0
#include "bus/trace.h"

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace usbsim {
namespace {
// Appends batches of trace lines to one file per process, with a single mutex guarding both the
// path and the writing.
std::mutex traceMutex;
}

Trace& Trace::instance() {
    static Trace trace;
    return trace;
}

void Trace::setPath(std::string path) {
    std::lock_guard lock(traceMutex);
    path_ = std::move(path);
}

void Trace::write(const std::vector<std::string>& lines) {
    std::lock_guard lock(traceMutex);
    if (path_.empty() || lines.empty()) return;
    std::string text;
    for (const auto& l : lines) text += l + '\n';
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // The batch goes out in one call, and a failure is ignored so that tracing cannot disturb an
    // exchange.
    ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    ::close(fd);
}

}  // namespace usbsim
