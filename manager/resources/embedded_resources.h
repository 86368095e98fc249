// SPDX-License-Identifier: Apache-2.0
// The layout documents and images compiled into the program, grouped in units.
#pragma once

#include <cstddef>
#include <span>

struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

struct EmbeddedUnit {
  const char* name;
  std::span<const EmbeddedFile> files;  // the last file is the unit's layout
};

namespace tokra {

// In registration order.
std::span<const EmbeddedUnit> EmbeddedUnits();

}  // namespace tokra
