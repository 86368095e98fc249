// SPDX-License-Identifier: Apache-2.0
#pragma once
// Command and response APDUs as the virtual card sees them (short lengths only).
#include <cstdint>
#include <optional>

#include "card/bytes.h"

namespace usbsim {

namespace sw {
inline constexpr uint16_t kOk = 0x9000;
inline constexpr uint16_t kEndOfFile = 0x6282;
inline constexpr uint16_t kWrongLength = 0x6700;
inline constexpr uint16_t kSecurityNotSatisfied = 0x6982;
inline constexpr uint16_t kPinBlocked = 0x6983;
inline constexpr uint16_t kConditionsNotSatisfied = 0x6985;
inline constexpr uint16_t kNoCurrentEf = 0x6986;
inline constexpr uint16_t kBadSecureMessaging = 0x6988;
inline constexpr uint16_t kWrongData = 0x6A80;
inline constexpr uint16_t kFileNotFound = 0x6A82;
inline constexpr uint16_t kNoSpace = 0x6A84;
inline constexpr uint16_t kWrongP1P2 = 0x6A86;
inline constexpr uint16_t kKeyNotFound = 0x6A88;
inline constexpr uint16_t kFileExists = 0x6A89;
inline constexpr uint16_t kWrongOffset = 0x6B00;
inline constexpr uint16_t kWrongLe = 0x6C00;  // low byte: the count available
inline constexpr uint16_t kInsNotSupported = 0x6D00;
inline constexpr uint16_t kClaNotSupported = 0x6E00;
inline constexpr uint16_t kAlgorithmAbsent = 0x9090;
}  // namespace sw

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
    uint16_t sw = sw::kOk;

    static Response status(uint16_t s) { return Response{{}, s}; }
    static Response ok(Bytes d) { return Response{std::move(d), sw::kOk}; }
    Bytes payload() const;
};

}  // namespace usbsim
