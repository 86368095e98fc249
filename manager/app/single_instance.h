// The single-instance lock: a write-locked file holding the running instance's
// process id, kept open for the life of the process.
#pragma once

#include <string>

inline constexpr const char* kLockDirectory = "/tmp";
inline constexpr const char* kLockFileName = "vxp11v211.dll";

// 0 when this process now holds the lock, 1 when another process holds it. Any other
// failure prints the failing step and the system error on stderr and exits with status 1.
int check_single_on(const std::string& directory = kLockDirectory);
