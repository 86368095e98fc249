// SPDX-License-Identifier: Apache-2.0
#pragma once
// RSA key slots of the current DF: security environment, private-key
// operation, key generation, key components, public key read-out and the
// RSA records of WRITE KEY. Numbers travel least significant byte first in key
// records and components, big-endian in the private-key operation.
#include "card/apdu.h"
#include "card/card_state.h"

namespace usbsim {

class RsaService {
public:
    explicit RsaService(CardState& state) : s_(state) {}

    Response manageEnvironment(const Command& cmd);
    Response performOperation(const Command& cmd);
    Response keyCommand(const Command& cmd);  // GENERATE KEY PAIR and SET KEY COMPONENT
    Response readPublicKey(const Command& cmd);
    Response writePublic(KeyRecord& pub, const Bytes& record);
    Response writePrivate(KeyRecord& priv, const Bytes& record);

private:
    Response generate(const Command& cmd);
    Response setComponent(const Command& cmd);

    CardState& s_;
};

}  // namespace usbsim
