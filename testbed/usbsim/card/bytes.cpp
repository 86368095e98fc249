// SPDX-License-Identifier: Apache-2.0
#include "card/bytes.h"

namespace usbsim {

// Converts between bytes and hex text and trims big-endian numbers. fromHex gathers two digits per
// byte through nibble, which returns -1 for anything that is not a hex digit.
std::string toHex(const uint8_t* data, size_t len) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(len * 2);
    for (size_t i = 0; i < len; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

static int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<Bytes> fromHex(std::string_view text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ':') continue;
        int v = nibble(c);
        if (v < 0) return std::nullopt;
        if (high < 0) {
            // Holds the first digit until its partner arrives: 9 then 0 gives 0x90, even with a
            // blank between them.
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // A digit left without a partner makes the whole text invalid.
    if (high >= 0) return std::nullopt;
    return out;
}

Bytes stripLeadingZeros(const Bytes& b) {
    size_t i = 0;
    while (i < b.size() && b[i] == 0) ++i;
    // A number made only of zeros becomes empty.
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(i), b.end());
}

}  // namespace usbsim
