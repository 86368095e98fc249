// SPDX-License-Identifier: Apache-2.0
// PINs are stored only as salted PBKDF2-SHA256 hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace p11sim {

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"; empty on failure.
std::string HashPin(const uint8_t* pin, size_t pinLen);
// False for a wrong PIN and for a malformed hash.
bool PinMatches(const std::string& hash, const uint8_t* pin, size_t pinLen);

}  // namespace p11sim
