// SPDX-License-Identifier: Apache-2.0
#pragma once
// Command and response APDUs as the virtual card sees them (short lengths only).
#include <cstdint>
#include <optional>

#include "card/bytes.h"
#include "interface/card_status.h"

namespace usbsim {

struct Command {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    bool hasP3 = false;
    uint8_t p3 = 0;
    Bytes data;                  // Lc bytes
    std::optional<unsigned> le;  // 1..256 (P3 00 counts as 256)
};

// nullopt when the length bytes do not match the APDU's size.
std::optional<Command> parseCommand(const Bytes& raw);

struct Response {
    Bytes data;
    uint16_t sw = card::kSwSuccess;

    static Response status(uint16_t s) { return Response{{}, s}; }
    static Response ok(Bytes d) { return Response{std::move(d), card::kSwSuccess}; }
    Bytes payload() const;
};

}  // namespace usbsim
