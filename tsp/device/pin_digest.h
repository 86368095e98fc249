// SPDX-License-Identifier: Apache-2.0
// A PIN digest that wipes itself when it goes out of scope.
#pragma once

#include <cstdint>

#include "device/usb_tkr9k.h"
#include "support/secure_buffer.h"

class CPinDigest {
 public:
  static constexpr uint32_t kSize = 16;

  CPinDigest(const uint8_t* pin, uint32_t pinLen) { CUSBTkr9k::im_GetPkiPin(pin, pinLen, m_digest.bytes); }

  const uint8_t* data() const { return m_digest.bytes; }

 private:
  CSecureBuffer<uint8_t[kSize]> m_digest;
};
