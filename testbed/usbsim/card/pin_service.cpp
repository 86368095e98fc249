// SPDX-License-Identifier: Apache-2.0
#include "card/pin_service.h"

#include <openssl/crypto.h>

#include "card/file_system.h"

namespace usbsim {
namespace {

constexpr size_t kDigestLen = 16;

uint8_t verifiedBit(uint8_t ref) { return ref == 0 ? kVerifiedUser : ref == 1 ? kVerifiedSo : 0; }

}  // namespace

Response PinService::check(KeyRecord& pin, const uint8_t* digest) {
    uint8_t max = pin.counter >> 4;
    uint8_t left = pin.counter & 0x0F;
    uint8_t bit = verifiedBit(pin.kid);
    if (left == 0) {
        s_.ram.verified &= static_cast<uint8_t>(~bit);
        return Response::status(card::kSwAuthenticationBlocked);
    }
    if (pin.value.size() == kDigestLen && CRYPTO_memcmp(pin.value.data(), digest, kDigestLen) == 0) {
        pin.counter = static_cast<uint8_t>(max << 4 | max);
        s_.ram.verified |= bit;
        return Response::status(card::kSwSuccess);
    }
    --left;
    pin.counter = static_cast<uint8_t>(max << 4 | left);
    s_.ram.verified &= static_cast<uint8_t>(~bit);
    return Response::status(card::SwVerifyFailed(left));
}

Response PinService::verify(const Command& cmd) {
    if (cmd.p1 == 0xFF) return resetVerified(cmd);
    if (cmd.p1 != 0x00) return Response::status(card::kSwIncorrectP1P2);
    if (cmd.data.empty() && !cmd.le) return verifiedState(cmd);
    if (cmd.data.size() != kDigestLen || cmd.le) return Response::status(card::kSwWrongLength);
    KeyRecord* pin = FileSystem(s_).currentKey(kKeyPin, cmd.p2);
    if (!pin) return Response::status(card::kSwReferencedDataNotFound);
    return check(*pin, cmd.data.data());
}

// VERIFY with P1 = 00 and no data field (ISO/IEC 7816-4) asks without
// changing anything: 90 00 while the PIN stays verified, otherwise the tries
// left (63 Cx), or 69 83 when it is blocked.
Response PinService::verifiedState(const Command& cmd) {
    KeyRecord* pin = FileSystem(s_).currentKey(kKeyPin, cmd.p2);
    if (!pin) return Response::status(card::kSwReferencedDataNotFound);
    const uint8_t left = pin->counter & 0x0F;
    if (left == 0) return Response::status(card::kSwAuthenticationBlocked);
    if ((s_.ram.verified & verifiedBit(pin->kid)) != 0) return Response::status(card::kSwSuccess);
    return Response::status(card::SwVerifyFailed(left));
}

// VERIFY with P1 = FF and no data field (ISO/IEC 7816-4): the PIN's verified
// state ends, whatever it was; the tries stay as they are.
Response PinService::resetVerified(const Command& cmd) {
    if (!cmd.data.empty() || cmd.le) return Response::status(card::kSwWrongLength);
    KeyRecord* pin = FileSystem(s_).currentKey(kKeyPin, cmd.p2);
    if (!pin) return Response::status(card::kSwReferencedDataNotFound);
    s_.ram.verified &= static_cast<uint8_t>(~verifiedBit(pin->kid));
    return Response::status(card::kSwSuccess);
}

Response PinService::change(const Command& cmd) {
    if (cmd.p1 != 0x00) return Response::status(card::kSwIncorrectP1P2);
    if (cmd.data.size() != 2 * kDigestLen || cmd.le) return Response::status(card::kSwWrongLength);
    KeyRecord* pin = FileSystem(s_).currentKey(kKeyPin, cmd.p2);
    if (!pin) return Response::status(card::kSwReferencedDataNotFound);
    Response r = check(*pin, cmd.data.data());
    if (r.sw == card::kSwSuccess) pin->value.assign(cmd.data.begin() + kDigestLen, cmd.data.end());
    return r;
}

Response PinService::errorCounter(const Command& cmd) {
    if (!cmd.data.empty()) return Response::status(card::kSwWrongLength);
    KeyRecord* pin = FileSystem(s_).currentKey(kKeyPin, cmd.p2);
    if (!pin) return Response::status(card::kSwReferencedDataNotFound);
    return Response::ok({pin->counter});
}

Response PinService::write(KeyRecord& pin, const Bytes& record) {
    if (record.size() != 2 + kDigestLen) return Response::status(card::kSwIncorrectData);
    pin.counter = record[0];
    pin.value.assign(record.begin() + 2, record.end());
    s_.ram.verified &= static_cast<uint8_t>(~verifiedBit(pin.kid));
    return Response::status(card::kSwSuccess);
}

}  // namespace usbsim
