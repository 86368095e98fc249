// SPDX-License-Identifier: Apache-2.0
#pragma once
// Byte strings and hexadecimal text, the currency of the virtual card.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace usbsim {

using Bytes = std::vector<uint8_t>;

// Upper-case hex without separators.
std::string toHex(const uint8_t* data, size_t len);
inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

// Accepts upper- and lower-case digits, ignores blanks; nullopt for odd or bad text.
std::optional<Bytes> fromHex(std::string_view text);

inline Bytes reversed(Bytes b) { return Bytes(b.rbegin(), b.rend()); }

// Drops leading zero bytes of a big-endian number.
Bytes stripLeadingZeros(const Bytes& b);

}  // namespace usbsim
