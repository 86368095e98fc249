// SPDX-License-Identifier: Apache-2.0
#include "device/usb_frame.h"

#include <cstring>

namespace usb_frame {

size_t BuildCommand(uint8_t type, const uint8_t* apdu, uint16_t apduLen, uint8_t* out) {
  out[0] = 0x52;
  out[1] = 0x36;
  out[2] = 0x00;
  out[3] = type;
  out[4] = static_cast<uint8_t>(apduLen >> 8);
  out[5] = static_cast<uint8_t>(apduLen);
  if (apduLen != 0) std::memcpy(out + kHeaderSize, apdu, apduLen);
  return kHeaderSize + apduLen;
}

const uint8_t* ReplyPayload(const uint8_t* reply, int received, uint16_t* payloadLen) {
  if (received <= static_cast<int>(kHeaderSize)) return nullptr;
  const uint16_t declared = static_cast<uint16_t>((reply[4] << 8) | reply[5]);
  // Surplus bytes are ignored: with 10 received and 3 declared, 3 does not exceed 4, so the
  // payload is 3 bytes.
  if (declared > received - static_cast<int>(kHeaderSize)) return nullptr;
  *payloadLen = declared;
  return reply + kHeaderSize;
}

}  // namespace usb_frame
