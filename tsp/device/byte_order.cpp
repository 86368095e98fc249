// SPDX-License-Identifier: Apache-2.0
#include "device/byte_order.h"

#include <algorithm>

// Reverses bytes in place, over a whole buffer or per 4-byte group: 6 bytes return 3 or 1.
uint32_t FlipBuffer(uint8_t* buf, uint32_t len) {
  std::reverse(buf, buf + len);
  return len / 2;
}

uint32_t transfer_buf(uint8_t* buf, uint32_t len) {
  const uint32_t groups = len / 4;
  for (uint32_t i = 0; i < groups; ++i) std::reverse(buf + 4 * i, buf + 4 * i + 4);
  return groups;
}
