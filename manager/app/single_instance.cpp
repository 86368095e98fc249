// SPDX-License-Identifier: Apache-2.0
#include "single_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tokra {

namespace {

[[noreturn]] void Fail(const char* step, const char* reason, int fd) {
  std::fprintf(stderr, "%s: %s\n", step, reason);
  if (fd >= 0) close(fd);
  std::exit(1);
}

[[noreturn]] void FailWithErrno(const char* step, int fd) {
  const int error = errno;
  Fail(step, std::strerror(error), fd);
}

// Another instance can remove the file between our two opens only by running as root
// or as its owner; a few rounds settle any such race.
constexpr int kOpenRounds = 8;

}  // namespace

int OpenLockFile(const char* path, const OpenFunction& openFile) {
  // The lock lives in a world-writable directory: never follow a planted link, and
  // never block on a planted FIFO before it is found not to be a regular file.
  const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  for (int round = 0; round < kOpenRounds; ++round) {
    const int existing = openFile(path, flags, 0);
    if (existing >= 0 || errno != ENOENT) return existing;
    const int created = openFile(path, flags | O_CREAT | O_EXCL, 0666);
    if (created >= 0 || errno != EEXIST) return created;
  }
  errno = EEXIST;
  return -1;
}

int check_single_on(const std::string& directory) {
  char path[256] = {};
  std::snprintf(path, sizeof path, "%s/%s", directory.c_str(), kLockFileName);

  const int fd = OpenLockFile(path, [](const char* file, int flags, mode_t mode) { return open(file, flags, mode); });
  if (fd < 0) FailWithErrno("open in check_single_on()", -1);
  struct stat status {};
  if (fstat(fd, &status) != 0) FailWithErrno("open in check_single_on()", fd);
  if (!S_ISREG(status.st_mode)) Fail("open in check_single_on()", "not a regular file", fd);
  fchmod(fd, 0666);  // instances of other users must be able to open it

  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  if (fcntl(fd, F_SETLK, &lock) < 0) {
    if (errno == EACCES || errno == EAGAIN) return 1;
    FailWithErrno("write_lock", fd);
  }
  if (ftruncate(fd, 0) < 0) FailWithErrno("ftruncate", fd);

  char pid[32];
  const int length = std::snprintf(pid, sizeof pid, "%d\n", static_cast<int>(getpid()));
  if (write(fd, pid, length) != length) FailWithErrno("write in check_single_on()", fd);

  const int flags = fcntl(fd, F_GETFD, 0);
  if (flags < 0) FailWithErrno("fcntl", fd);
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) FailWithErrno("fcntl again", fd);
  return 0;
}

}  // namespace tokra
