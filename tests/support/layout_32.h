// SPDX-License-Identifier: Apache-2.0
// Sizes and offsets that records crossing a library boundary must have on the 32-bit x86
// build, checked on every build: there a pointer-wide slot takes 4 bytes, elsewhere
// sizeof(void*), and nothing else may differ.
#pragma once

#include <cstddef>

struct Layout32 {
  const char* what;
  std::size_t actual;     // sizeof or offsetof on this build
  std::size_t bytes32;    // what the 32-bit build must have
  std::size_t wideSlots;  // pointer-wide slots in the size, or before the offset
};

// What the 32-bit value becomes on this build.
constexpr std::size_t OnThisBuild(const Layout32& row) { return row.bytes32 + row.wideSlots * (sizeof(void*) - 4); }
