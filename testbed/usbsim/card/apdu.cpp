// SPDX-License-Identifier: Apache-2.0
#include "card/apdu.h"

namespace usbsim {

// Splits a raw short APDU into header, data and Le by its size alone, and turns a Response back
// into data followed by the big-endian status word.
std::optional<Command> parseCommand(const Bytes& raw) {
    if (raw.size() < 4) return std::nullopt;
    Command c;
    c.cla = raw[0];
    c.ins = raw[1];
    c.p1 = raw[2];
    c.p2 = raw[3];
    if (raw.size() == 4) return c;
    c.hasP3 = true;
    c.p3 = raw[4];
    if (raw.size() == 5) {
        c.le = c.p3 == 0 ? 256u : c.p3;
        return c;
    }
    size_t lc = c.p3;
    if (lc == 0) return std::nullopt;
    if (raw.size() != 5 + lc && raw.size() != 6 + lc) return std::nullopt;
    c.data.assign(raw.begin() + 5, raw.begin() + 5 + static_cast<std::ptrdiff_t>(lc));
    // With Lc 2, seven bytes end at the data, while an eighth is Le, where 00 means 256.
    if (raw.size() == 6 + lc) c.le = raw.back() == 0 ? 256u : raw.back();
    return c;
}

Bytes Response::payload() const {
    Bytes out = data;
    out.push_back(static_cast<uint8_t>(sw >> 8));
    out.push_back(static_cast<uint8_t>(sw & 0xFF));
    return out;
}

}  // namespace usbsim
