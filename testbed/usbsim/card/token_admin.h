// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the test bench does to a token's state file from outside the USB
// path: create it, change scenario settings, plug and unplug it, talk to the
// card directly and look inside. Each call is one locked file access.
#include <string>

#include "card/card_state.h"
#include "card/personalise.h"

namespace usbsim {

enum class Layout { kBlank, kPersonalised };

class TokenAdmin {
public:
    explicit TokenAdmin(std::string statePath) : path_(std::move(statePath)) {}

    bool create(Layout layout, const Personalisation& p);
    bool setSetting(const std::string& name, long value);
    bool getSetting(const std::string& name, long* value);
    bool setPresent(bool present);
    // Response payload (data + SW1 SW2) of one command APDU.
    bool transmit(const Bytes& apdu, Bytes* response);
    bool pinCounter(unsigned ref, uint8_t* counter);
    bool readFile(uint16_t fid, Bytes* content);
    // Human-readable summary: identity, settings, files, keys (secrets hidden).
    bool describe(std::string* text);

    const std::string& error() const { return error_; }

private:
    bool fail(std::string what);

    std::string path_;
    std::string error_;
};

}  // namespace usbsim
