// A one-token USB bus whose token answers from a script of bytes (a fuzzer's
// input, or replies a test wrote): first fifteen bytes that complete the
// answer-to-reset after 3B 0F, then per command one length byte and that many
// payload bytes (response data and status word). Links in place of libusb.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scripted_usb {

// Device name that TSPInitialize matches against the single token.
inline constexpr unsigned char kDeviceName[] = {'0', '0', '1', 0, '0', '0', '1'};

// Starts a new run over these bytes (not copied; they must outlive the run).
void Reset(const uint8_t* data, size_t size);

}  // namespace scripted_usb
