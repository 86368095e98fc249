// SPDX-License-Identifier: Apache-2.0
// A one-token USB bus whose token answers from a script of bytes (a fuzzer's
// input, or replies a test wrote): first fifteen bytes that complete the
// answer-to-reset after 3B 0F, then one reply record per command. Links in
// place of libusb.
//
// Reply record: a length byte n below FF and n payload bytes (response data
// and status word), framed with a header that declares n; or FF, the length
// the header declares (2 bytes, big-endian), the number of payload bytes
// actually sent (2 bytes, big-endian) and those bytes, so a reply can lie
// about its length and carry more than 254 bytes. A record cut short by the
// end of the script sends what is there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scripted_usb {

// Device name that TSPInitialize matches against the single token.
inline constexpr unsigned char kDeviceName[] = {'0', '0', '1', 0, '0', '0', '1'};

inline constexpr uint8_t kLongRecord = 0xFF;

// How the answer-to-reset reply is made: a well-framed 17-byte answer from the
// first fifteen script bytes, or a reply record like any other (any framing).
enum class Atr { kFramed, kRecord };

// Starts a new run over these bytes (not copied; they must outlive the run).
void Reset(const uint8_t* data, size_t size, Atr atr = Atr::kFramed);

}  // namespace scripted_usb
