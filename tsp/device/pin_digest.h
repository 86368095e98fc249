// A PIN digest that wipes itself when it goes out of scope.
#pragma once

#include <openssl/crypto.h>

#include <cstdint>

#include "device/usb_tkr9k.h"

class CPinDigest {
 public:
  static constexpr uint32_t kSize = 16;

  CPinDigest(const uint8_t* pin, uint32_t pinLen) { CUSBTkr9k::im_GetPkiPin(pin, pinLen, m_bytes); }
  ~CPinDigest() { OPENSSL_cleanse(m_bytes, kSize); }
  CPinDigest(const CPinDigest&) = delete;
  CPinDigest& operator=(const CPinDigest&) = delete;

  const uint8_t* data() const { return m_bytes; }

 private:
  uint8_t m_bytes[kSize];
};
