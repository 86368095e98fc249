// SPDX-License-Identifier: Apache-2.0
#pragma once
// The host's half of the conversation with the virtual card, written in the
// tests independently of the card's code: APDUs by hand, MACs and encrypted
// fields computed with OpenSSL's CBC routines rather than the card's loop.
#include <string>
#include <string_view>

#include "card/card_os.h"
#include "card/card_state.h"
#include "card/personalise.h"

namespace usbsim::test {

Bytes hex(std::string_view text);  // aborts the test on bad text
// A plain command: the 4-byte header in hex, then Lc and the data.
Bytes cmd(const std::string& header, const Bytes& data);

// ISO 9797-1 MAC (alg. 1 for 8-byte keys, retail MAC for 16-byte keys), 4 bytes.
Bytes hostMac(const Bytes& key, const Bytes& iv, const Bytes& data);
// Lc byte + data, 80-padded when needed, 3DES-ECB (DES for an 8-byte key);
// eight zero bytes follow when Lc + 1 fills whole blocks.
Bytes hostEncrypt(const Bytes& data, const Bytes& key);

Bytes tcKey();
Bytes initKey();
Bytes maintainKey();

uint16_t swOf(const Bytes& response);
Bytes dataOf(const Bytes& response);

// A card in memory, driven with raw APDUs.
class CardBench {
public:
    explicit CardBench(CardState state) : state_(std::move(state)) {}

    CardState& state() { return state_; }
    Bytes send(const Bytes& apdu) { return VirtualCard(state_).process(apdu); }
    uint16_t sw(const Bytes& apdu) { return swOf(send(apdu)); }
    Bytes challenge();
    // GET CHALLENGE, then the command with a MAC (and encrypted field) under key.
    Bytes sendProtected(uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data, const Bytes& key, bool encrypt = false);
    Bytes buildProtected(uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data, const Bytes& key, bool encrypt,
                         const Bytes& challenge);
    void enterPkiApp();
    void verifyUser(const std::string& pin = "1234") { verifyPin(0, pin); }
    void verifySo(const std::string& pin = "12345678") { verifyPin(1, pin); }
    void verifyPin(uint8_t ref, const std::string& pin);

private:
    CardState state_;
};

}  // namespace usbsim::test
