// SPDX-License-Identifier: Apache-2.0
#pragma once
// RSA arithmetic of the card, on OpenSSL big numbers. All numbers big-endian.
#include <optional>

#include "card/card_state.h"

namespace usbsim {

// New key pair of the given modulus size with public exponent 65537.
std::optional<RsaParts> generateRsaKey(int bits);

// input^d mod n, using the CRT parts when complete; the result is left-padded
// to the modulus length. nullopt when the key is incomplete or input >= n.
std::optional<Bytes> rsaPrivate(const Bytes& n, const RsaParts& priv, const Bytes& input);

}  // namespace usbsim
