// SPDX-License-Identifier: Apache-2.0
#include "card/state_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "card/state_codec.h"

namespace usbsim {
namespace {

// Owns a descriptor holding the exclusive lock.
class LockedFd {
public:
    LockedFd(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
        if (fd_ >= 0) {
            // flock() blocks until the lock is free and is retried when a signal interrupts it.
            // After another failure fd_ is -1, so the destructor does not close the descriptor
            // twice.
            while (::flock(fd_, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    ::close(fd_);
                    fd_ = -1;
                    break;
                }
            }
        }
    }
    ~LockedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    LockedFd(const LockedFd&) = delete;
    LockedFd& operator=(const LockedFd&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

bool readAll(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    off_t pos = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, pos);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
        pos += n;
    }
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    // Cuts off the old tail: when 900 bytes replace 1000, the last 100 would otherwise stay and be
    // parsed with the new state.
    return ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

}  // namespace

bool StateFile::write(const CardState& state, std::string* error) const {
    // O_TRUNC is left out because it would empty the file before the lock is held, under a process
    // still using it.
    LockedFd file(path_, O_RDWR | O_CREAT);
    if (file.fd() < 0) return fail(error, "cannot open " + path_);
    if (!writeAll(file.fd(), encodeState(state))) return fail(error, "cannot write " + path_);
    return true;
}

bool StateFile::update(const std::function<bool(CardState&)>& change, std::string* error) const {
    LockedFd file(path_, O_RDWR);
    if (file.fd() < 0) return fail(error, "cannot open " + path_);
    std::string text;
    if (!readAll(file.fd(), text)) return fail(error, "cannot read " + path_);
    std::string problem;
    auto state = decodeState(text, &problem);
    if (!state) {
        if (error) *error = path_ + ": " + problem;
        return false;
    }
    if (change(*state) && !writeAll(file.fd(), encodeState(*state))) return fail(error, "cannot write " + path_);
    return true;
}

std::optional<CardState> StateFile::read(std::string* error) const {
    std::optional<CardState> result;
    // Returning false skips the save, yet the file must be writable because update() opens it
    // O_RDWR.
    bool ok = update(
        [&](CardState& s) {
            result = s;
            return false;
        },
        error);
    if (!ok) return std::nullopt;
    return result;
}

}  // namespace usbsim
