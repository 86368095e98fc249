// SPDX-License-Identifier: Apache-2.0
#pragma once
// Stand-ins for the card's SSF33 and SCB2 block ciphers. The real algorithms
// are not available; what the host library must get right is the data
// movement, so any 128-bit block cipher keyed by the stored key serves:
//   SSF33 -> AES-128 in ECB mode with the 16-byte key record value,
//   SCB2  -> AES-256 in ECB mode with the 32-byte key record value.
#include "card/apdu.h"
#include "card/card_state.h"

namespace usbsim {

enum class BlockAlgorithm { kSsf33, kScb2 };

// The stand-in transformation itself, for tests to compute expected results.
Bytes standInCipher(BlockAlgorithm alg, const Bytes& key, const Bytes& data, bool encrypt);

class BlockCipherService {
public:
    explicit BlockCipherService(CardState& state) : s_(state) {}

    // 00 40 / 00 42: self test (P1 = P2 = 00) or cipher (P1 = 4 * kid + 1 or 2,
    // P2 = number of 16-byte blocks).
    Response run(BlockAlgorithm alg, const Command& cmd);
    // WRITE KEY record: 00 00 followed by the key.
    Response writeKey(KeyRecord& key, const Bytes& record);

private:
    CardState& s_;
};

}  // namespace usbsim
