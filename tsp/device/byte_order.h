// SPDX-License-Identifier: Apache-2.0
// Byte-order helpers exported for the loading module; the library itself does
// not use them.
#pragma once

#include <cstdint>

#include "support/export.h"

extern "C" {
// Reverses buf in place; returns len / 2 (the number of swaps).
TKR9K_EXPORT uint32_t FlipBuffer(uint8_t* buf, uint32_t len);
// Reverses each complete 4-byte group in place, leaving trailing bytes alone;
// returns len / 4.
TKR9K_EXPORT uint32_t transfer_buf(uint8_t* buf, uint32_t len);
}
