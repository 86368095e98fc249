// SPDX-License-Identifier: Apache-2.0
#pragma once
// The virtual card's operating system: takes one command APDU, answers one
// response payload (data + SW1 SW2). Dispatches the instruction set, enforces
// secure messaging on CLA 84 commands, and delivers long responses through
// 61 xx / GET RESPONSE.
#include "card/apdu.h"
#include "card/card_state.h"

namespace usbsim {

class VirtualCard {
public:
    explicit VirtualCard(CardState& state) : s_(state) {}

    Bytes process(const Bytes& apdu) { return respond(apdu).payload(); }
    Response respond(const Bytes& apdu);

    enum class Protection { kPlain, kMac, kEncrypted };
    using Handler = Response (VirtualCard::*)(const Command&, const Bytes& field);
    struct Instruction {
        uint8_t cla;
        uint8_t ins;
        Protection protection;
        Handler handler;
    };

private:
    static const Instruction* findInstruction(uint8_t cla, uint8_t ins, bool* knownIns);
    Response dispatch(const Command& cmd, const std::optional<std::array<uint8_t, 8>>& challenge);
    Response unprotect(const Instruction& in, const Command& cmd,
                       const std::optional<std::array<uint8_t, 8>>& challenge, Bytes& field);
    // The key a protected command must carry a MAC under, or the status to answer.
    Response protectionKey(const Command& cmd, Bytes& key);
    Response split(Response r);

    Response getResponse(const Command& cmd);
    Response getChallenge(const Command& cmd, const Bytes& field);
    Response select(const Command& cmd, const Bytes& field);
    Response readBinary(const Command& cmd, const Bytes& field);
    Response updateBinary(const Command& cmd, const Bytes& field);
    Response verify(const Command& cmd, const Bytes& field);
    Response changePin(const Command& cmd, const Bytes& field);
    Response manageEnvironment(const Command& cmd, const Bytes& field);
    Response performOperation(const Command& cmd, const Bytes& field);
    Response keyCommand(const Command& cmd, const Bytes& field);
    Response ssf33(const Command& cmd, const Bytes& field);
    Response scb2(const Command& cmd, const Bytes& field);
    Response getData(const Command& cmd, const Bytes& field);
    Response serialNumber(const Command& cmd, const Bytes& field);
    Response readPublicKey(const Command& cmd, const Bytes& field);
    Response setOemId(const Command& cmd, const Bytes& field);
    Response deleteFile(const Command& cmd, const Bytes& field);
    Response createFile(const Command& cmd, const Bytes& field);
    Response appendKeyRecord(const Command& cmd, const Bytes& field);
    Response writeKey(const Command& cmd, const Bytes& field);
    KeyRecord* factoryCipherKey(uint8_t type, uint8_t kid);

    CardState& s_;
};

}  // namespace usbsim
