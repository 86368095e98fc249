// SPDX-License-Identifier: Apache-2.0
#include "crc32.h"

namespace our_test_namespace {

namespace {
constexpr uint32_t kPolynomial = 0x04C11DB7;
}

CCRC32::CCRC32() { _InitTable(); }

CCRC32::~CCRC32() = default;

void CCRC32::_InitTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = _Reflect(i, 8) << 24;
    for (int bit = 0; bit < 8; ++bit) value = (value << 1) ^ ((value & 0x80000000u) ? kPolynomial : 0);
    m_table[i] = _Reflect(value, 32);
  }
}

uint32_t CCRC32::_Reflect(uint32_t value, int bitCount) {
  uint32_t reflected = 0;
  for (int bit = 1; bit <= bitCount; ++bit) {
    if (value & 1) reflected |= 1u << (bitCount - bit);
    value >>= 1;
  }
  return reflected;
}

uint32_t CCRC32::GetCRC32(const char* text) const {
  if (text == nullptr || *text == '\0') return 0;
  uint32_t crc = 0xFFFFFFFFu;
  for (auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) crc = (crc >> 8) ^ m_table[(crc ^ *p) & 0xFF];
  return ~crc;
}

}  // namespace our_test_namespace
