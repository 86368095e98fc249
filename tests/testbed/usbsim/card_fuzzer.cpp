// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary APDU sequences to a personalised card and arbitrary text to
// the state decoder: neither may crash or misbehave under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "card/card_os.h"
#include "card/personalise.h"
#include "card/state_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 0x80) {
        std::string error;
        usbsim::decodeState(std::string(reinterpret_cast<const char*>(data + 1), size - 1), &error);
        return 0;
    }
    static const usbsim::CardState fresh = usbsim::personalisedCard({.serial = usbsim::Bytes(8, 0x42)});
    usbsim::CardState state = fresh;
    state.scenario.openAccess = data[0] & 1;
    state.scenario.splitSize = 1 + (data[0] >> 1);
    usbsim::VirtualCard card(state);
    // Each APDU is preceded by its length byte.
    size_t pos = 1;
    while (pos < size) {
        size_t len = data[pos++];
        if (len > size - pos) len = size - pos;
        card.process(usbsim::Bytes(data + pos, data + pos + len));
        pos += len;
    }
    return 0;
}
