// SPDX-License-Identifier: Apache-2.0
// The single-instance lock: a write-locked file holding the running instance's
// process id, kept open for the life of the process.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

inline constexpr const char* kLockDirectory = "/tmp";
inline constexpr const char* kLockFileName = "vxp11v211.dll";

namespace tokra {

// open(2) or a stand-in for it: path, flags, mode; a descriptor or -1 with errno set.
using OpenFunction = std::function<int(const char* path, int flags, mode_t mode)>;

// Opens the lock file for writing without following links. An existing file is opened
// without O_CREAT: where fs.protected_regular is set, an O_CREAT open of another
// user's file in a sticky directory fails even when the file is writable. Only a
// missing file is created, exclusively with mode 0666; losing that race to another
// instance opens the file the other one made. -1 with errno on failure.
int OpenLockFile(const char* path, const OpenFunction& openFile);

// 0 when this process now holds the lock, 1 when another process holds it. Any other
// failure prints the failing step and the system error on stderr and exits with status 1.
int check_single_on(const std::string& directory = kLockDirectory);

}  // namespace tokra
