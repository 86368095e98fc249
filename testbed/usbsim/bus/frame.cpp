// SPDX-License-Identifier: Apache-2.0
#include "bus/frame.h"

namespace usbsim {
namespace {
constexpr uint8_t kMagic0 = 0x52, kMagic1 = 0x36;
}

std::optional<CommandFrame> parseCommandFrame(const Bytes& frame) {
    if (frame.size() < kFrameHeader || frame[0] != kMagic0 || frame[1] != kMagic1 || frame[2] != 0x00) {
        return std::nullopt;
    }
    CommandFrame out;
    out.type = frame[3];
    // Length bytes 01 05 mean 0x0105 = 261, so the whole frame must have 6 + 261 = 267 bytes.
    size_t n = static_cast<size_t>(frame[4] << 8 | frame[5]);
    if (frame.size() != kFrameHeader + n) return std::nullopt;
    // An ATR request must be empty and an APDU frame must not be.
    if (out.type == kFrameAtr && n == 0) return out;
    if (out.type != kFrameApdu || n == 0) return std::nullopt;
    out.apdu.assign(frame.begin() + kFrameHeader, frame.end());
    return out;
}

Bytes replyFrame(uint8_t type, const Bytes& payload, size_t declaredLen) {
    Bytes out = {
        kMagic0, kMagic1, 0x00, type, static_cast<uint8_t>(declaredLen >> 8), static_cast<uint8_t>(declaredLen)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes atrPayload(const Bytes& atr) {
    // An ATR of 20 bytes gives a payload of 2 + 20 + 3 = 25 bytes.
    Bytes out = {0x00, static_cast<uint8_t>(atr.size())};
    out.insert(out.end(), atr.begin(), atr.end());
    out.insert(out.end(), {0x90, 0x00, 0x00});
    return out;
}

Bytes commandFrame(uint8_t type, const Bytes& apdu) {
    Bytes out = {
        kMagic0, kMagic1, 0x00, type, static_cast<uint8_t>(apdu.size() >> 8), static_cast<uint8_t>(apdu.size())};
    out.insert(out.end(), apdu.begin(), apdu.end());
    return out;
}

}  // namespace usbsim
