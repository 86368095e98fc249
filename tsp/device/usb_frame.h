// SPDX-License-Identifier: Apache-2.0
// The bulk-transfer framing between host and token. A command frame is
// 'R' '6' 00 type, a big-endian 16-bit length and that many APDU bytes; a reply
// frame is four header bytes, a big-endian 16-bit payload length and the payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace usb_frame {

inline constexpr uint8_t kTypeReadAtr = 0x01;
inline constexpr uint8_t kTypeCommand = 0x02;
inline constexpr size_t kHeaderSize = 6;
inline constexpr int kEndpointOut = 0x02;
inline constexpr int kEndpointIn = 0x81;
inline constexpr int kInterface = 0;

// Writes the frame header and copies the APDU after it; out holds kHeaderSize +
// apduLen bytes. Returns the frame length.
size_t BuildCommand(uint8_t type, const uint8_t* apdu, uint16_t apduLen, uint8_t* out);

// The payload of a reply of `received` bytes, or nullptr when the reply is too
// short for its header or declares more payload than arrived.
const uint8_t* ReplyPayload(const uint8_t* reply, int received, uint16_t* payloadLen);

}  // namespace usb_frame
