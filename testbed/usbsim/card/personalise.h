// SPDX-License-Identifier: Apache-2.0
#pragma once
// Fresh token states: blank (no master file) or personalised the way the host
// library builds a card (master file, ATR file, PKI application with its
// files, key slots, keys and PINs). Keys come from the build configuration.
#include <string>

#include "card/card_state.h"

namespace usbsim {

struct Personalisation {
    std::string userPin = "1234";
    std::string soPin = "12345678";
    uint8_t userTries = 0x33;
    uint8_t soTries = 0x55;
    uint16_t publicSize = 4096;
    uint16_t privateSize = 4096;
    std::string label = "Tokra9000";
    Bytes serial;  // 8 bytes; empty: random
    Bytes oemId = {0xFF, 0xFF, 0xFF, 0xFF};
};

CardState blankCard(const Personalisation& p);
CardState personalisedCard(const Personalisation& p);

// The 16-byte PIN digest the card stores: MD5 with FF bytes turned into FE.
Bytes pinDigest(const std::string& pin);

// Answer-to-reset for the card's scenario (length and version byte).
Bytes answerToReset(const Scenario& scenario);

// Names of the master file and the PKI application.
Bytes masterFileName();
Bytes pkiApplicationName();

}  // namespace usbsim
