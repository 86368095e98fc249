// SPDX-License-Identifier: Apache-2.0
#pragma once
// The token's bulk-transfer framing: "R6" 00 type, 16-bit big-endian length,
// payload. Type 02 carries a command APDU, type 01 asks for the ATR.
#include <optional>

#include "card/bytes.h"

namespace usbsim {

inline constexpr uint8_t kFrameApdu = 0x02;
inline constexpr uint8_t kFrameAtr = 0x01;
inline constexpr size_t kFrameHeader = 6;

struct CommandFrame {
    uint8_t type = 0;
    Bytes apdu;
};

// nullopt for a frame the token ignores (bad magic, type or length).
std::optional<CommandFrame> parseCommandFrame(const Bytes& frame);

// A reply frame whose header declares declaredLen payload bytes.
Bytes replyFrame(uint8_t type, const Bytes& payload, size_t declaredLen);

// ATR reply payload: 00, ATR length, the ATR, 90 00 00.
Bytes atrPayload(const Bytes& atr);

// Host side, for tests: a command frame.
Bytes commandFrame(uint8_t type, const Bytes& apdu);

}  // namespace usbsim
