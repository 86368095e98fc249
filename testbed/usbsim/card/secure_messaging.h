// SPDX-License-Identifier: Apache-2.0
#pragma once
// The card's side of secure messaging: MAC verification with the last
// challenge as initial vector and decryption of WRITE KEY data. Built on
// OpenSSL's DES so that it shares nothing with the host library's primitives.
#include <array>
#include <cstdint>
#include <optional>

#include "card/apdu.h"

namespace usbsim {

using Challenge = std::array<uint8_t, 8>;

// ISO 9797-1 MAC: algorithm 1 (8-byte DES key) or algorithm 3 (16-byte
// two-key 3DES key), padding method 2, first four bytes. Empty for other key sizes.
Bytes computeMac(const Bytes& key, const Challenge& iv, const uint8_t* data, size_t len);

// Checks the MAC that ends the data field of a protected command (header with
// P3 and the field before the MAC are covered). Returns the field without the
// MAC, or the status word to answer.
struct Unwrapped {
    Bytes field;
    uint16_t sw = card::kSwSuccess;
};
Unwrapped unwrapMac(const Command& cmd, const Bytes& key, const Challenge& challenge);

// Decrypts an encrypted field (Lc byte + data, 80-padded unless Lc + 1 fills
// whole blocks, in which case eight zero bytes follow) with a 16-byte key.
Unwrapped decryptField(const Bytes& field, const Bytes& key);

}  // namespace usbsim
