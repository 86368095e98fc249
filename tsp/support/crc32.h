// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

#include "export.h"

namespace our_test_namespace {

// Table-driven reflected CRC-32 (polynomial 0x04C11DB7), as used for IPC keys.
class TKR9K_EXPORT CCRC32 {
 public:
  CCRC32();
  virtual ~CCRC32();

  // CRC-32 of the bytes of a zero-terminated text; an empty text gives 0.
  uint32_t GetCRC32(const char* text) const;

 protected:
  void InitTable();
  static uint32_t Reflect(uint32_t value, int bitCount);

 private:
  uint32_t m_table[256];
};

}  // namespace our_test_namespace
