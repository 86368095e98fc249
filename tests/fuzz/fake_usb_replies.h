// A one-token USB bus whose token answers with bytes chosen by the fuzzer:
// first an answer-to-reset, then one reply per command.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_usb {

// Device name that TSPInitialize matches against the single token.
inline constexpr unsigned char kDeviceName[] = {'0', '0', '1', 0, '0', '0', '1'};

// Starts a new run over these bytes (not copied; they must outlive the run).
void Reset(const uint8_t* data, size_t size);

}  // namespace fuzz_usb
