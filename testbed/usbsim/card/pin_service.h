// SPDX-License-Identifier: Apache-2.0
#pragma once
// PIN records of the current DF: verification, change, retry counters and
// rewriting a PIN record with WRITE KEY.
#include "card/apdu.h"
#include "card/card_state.h"

namespace usbsim {

class PinService {
public:
    explicit PinService(CardState& state) : s_(state) {}

    Response verify(const Command& cmd);
    Response change(const Command& cmd);
    Response errorCounter(const Command& cmd);
    // WRITE KEY record: retry byte, 00, 16-byte digest.
    Response write(KeyRecord& pin, const Bytes& record);

private:
    // Checks a digest against the record and updates counter and login state.
    Response check(KeyRecord& pin, const uint8_t* digest);
    Response resetVerified(const Command& cmd);
    Response verifiedState(const Command& cmd);

    CardState& s_;
};

}  // namespace usbsim
