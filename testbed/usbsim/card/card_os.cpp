// SPDX-License-Identifier: Apache-2.0
#include "card/card_os.h"

#include <openssl/rand.h>

#include "card/block_cipher.h"
#include "card/file_system.h"
#include "card/personalise.h"
#include "card/pin_service.h"
#include "card/rsa_service.h"
#include "card/secure_messaging.h"

namespace usbsim {
namespace {

using P = VirtualCard::Protection;

// Interprets one command APDU against the card state and produces the response. respond parses it,
// retires the old challenge and pending data, and lets dispatch find the handler in the
// instruction table. Protected instructions first pass through unprotect, which needs the
// challenge issued by the command just before. split then parks whatever exceeds the response
// limit for GET RESPONSE. The handlers build their services afresh for each command, so all
// lasting state lives in the shared card state.
constexpr uint8_t kClaPlain = 0x00, kClaProprietary = 0x80, kClaProtected = 0x84;
constexpr unsigned kMaxShortResponse = 256;

}  // namespace

Response VirtualCard::respond(const Bytes& apdu) {
    // Answered before parsing, so the card state stays untouched and the host is told of more data
    // without end.
    if (s_.scenario.sw6100Forever) return Response::status(0x6100);
    auto cmd = parseCommand(apdu);
    // GET RESPONSE belongs to the command before it: a challenge survives it.
    if (cmd && cmd->cla == kClaPlain && cmd->ins == 0xC0) return getResponse(*cmd);
    // A challenge serves only the command right after it.
    auto challenge = s_.ram.challenge;
    // The copy above keeps the challenge usable for this command, while the card forgets it even
    // if the command turns out to be malformed.
    s_.ram.challenge.reset();
    // Any command other than GET RESPONSE gives up the unread rest of the previous answer.
    s_.ram.pending.clear();
    if (!cmd) return Response::status(sw::kWrongLength);
    return split(dispatch(*cmd, challenge));
}

Response VirtualCard::split(Response r) {
    // The scenario can lower the limit but not raise it above 256.
    size_t limit = std::min<size_t>(static_cast<size_t>(s_.scenario.splitSize), kMaxShortResponse);
    if (r.data.size() <= limit) return r;
    // The bare form: 61 xx alone, every byte left for GET RESPONSE.
    if (s_.scenario.bareMoreData) limit = 0;
    // With a limit of 256, a 300-byte answer sends 256 bytes and parks 44, giving 612C. In the
    // bare form all 300 are parked and the status is 6100.
    s_.ram.pending.assign(r.data.begin() + static_cast<std::ptrdiff_t>(limit), r.data.end());
    // The command's real status waits here until the last byte has been fetched.
    s_.ram.pendingSw = r.sw;
    r.data.resize(limit);
    size_t rest = s_.ram.pending.size();
    // The low byte cannot express 256 or more, so 00 stands for at least that many.
    r.sw = static_cast<uint16_t>(0x6100 | (rest >= 256 ? 0 : rest));
    return r;
}

Response VirtualCard::getResponse(const Command& cmd) {
    if (cmd.p1 != 0 || cmd.p2 != 0) return Response::status(sw::kWrongP1P2);
    // Nothing is pending when the last answer fitted whole or has been read to its end.
    if (s_.ram.pending.empty()) return Response::status(sw::kConditionsNotSatisfied);
    if (!cmd.data.empty()) return Response::status(sw::kWrongLength);
    // A missing Le counts as 256, just like P3 00. With 44 bytes pending, either one gets 6C2C and
    // the host must repeat with the exact count.
    const size_t le = cmd.le.value_or(kMaxShortResponse);
    // Asking for more than remains is wrong Le: 6C with the exact count, data kept.
    if (le > s_.ram.pending.size())
        return Response::status(static_cast<uint16_t>(sw::kWrongLe | s_.ram.pending.size()));
    size_t n = le;
    Response r = Response::ok(Bytes(s_.ram.pending.begin(), s_.ram.pending.begin() + static_cast<std::ptrdiff_t>(n)));
    s_.ram.pending.erase(s_.ram.pending.begin(), s_.ram.pending.begin() + static_cast<std::ptrdiff_t>(n));
    size_t rest = s_.ram.pending.size();
    // While bytes remain the status is 61 xx; the read that empties the buffer returns the status
    // saved by split.
    r.sw = rest == 0 ? s_.ram.pendingSw : static_cast<uint16_t>(0x6100 | (rest >= 256 ? 0 : rest));
    return r;
}

Response VirtualCard::dispatch(const Command& cmd, const std::optional<std::array<uint8_t, 8>>& challenge) {
    bool knownIns = false;
    const Instruction* in = findInstruction(cmd.cla, cmd.ins, &knownIns);
    // An instruction known under another class gives 6E00, one in no table row 6D00.
    if (!in) return Response::status(knownIns ? sw::kClaNotSupported : sw::kInsNotSupported);
    // Plain handlers receive the command data as sent, protected ones the field that unprotect
    // recovered.
    if (in->protection == P::kPlain) return (this->*in->handler)(cmd, cmd.data);
    Bytes field;
    Response r = unprotect(*in, cmd, challenge, field);
    // Leaving here keeps a protected handler from touching any state unless unwrapping succeeded.
    if (r.sw != sw::kOk) return r;
    return (this->*in->handler)(cmd, field);
}

Response VirtualCard::unprotect(const Instruction& in, const Command& cmd,
                                const std::optional<std::array<uint8_t, 8>>& challenge, Bytes& field) {
    Bytes key;
    // The key is looked up before the challenge is tested, so a missing key is reported ahead of a
    // missing challenge.
    Response r = protectionKey(cmd, key);
    if (r.sw != sw::kOk) return r;
    if (!challenge) return Response::status(sw::kConditionsNotSatisfied);
    Unwrapped u = unwrapMac(cmd, key, *challenge);
    // The MAC layer comes off first and decryption works on what it leaves, both with the same
    // key.
    if (u.sw == sw::kOk && in.protection == P::kEncrypted) u = decryptField(u.field, key);
    field = std::move(u.field);
    return Response::status(u.sw);
}

// Chooses the key that protects a command: the transport key for EC, EE and E0 with P1 00, the
// current DF's key for F0 and other E0 forms, and the maintenance key record for F4.
Response VirtualCard::protectionKey(const Command& cmd, Bytes& key) {
    FileSystem fs(s_);
    switch (cmd.ins) {
        case 0xEC:
            // With the OEM id switched off, the command looks as if the card did not know it.
            if (!s_.scenario.oemId) return Response::status(sw::kInsNotSupported);
            key = s_.transportKey;
            return Response::status(sw::kOk);
        case 0xEE: key = s_.transportKey; return Response::status(sw::kOk);
        case 0xE0:
            // Uses the transport key rather than that of the current DF, so no DF has to be
            // selected; other values of P1 fall through to the DF key.
            if (cmd.p1 == 0x00) {
                key = s_.transportKey;
                return Response::status(sw::kOk);
            }
            [[fallthrough]];
        case 0xF0: {
            CardFile* df = fs.currentDf();
            if (!df) return Response::status(sw::kFileNotFound);
            key = df->key;
            return Response::status(sw::kOk);
        }
        case 0xF4: {
            KeyRecord* maintain = fs.currentKey(kKeyMaintain, 0x00);
            if (!maintain) return Response::status(sw::kKeyNotFound);
            key = maintain->value;
            return Response::status(sw::kOk);
        }
        default: return Response::status(sw::kInsNotSupported);
    }
}

Response VirtualCard::getChallenge(const Command& cmd, const Bytes&) {
    if (cmd.p1 != 0 || cmd.p2 != 0) return Response::status(sw::kWrongP1P2);
    // Le 00 was parsed as 256 and is refused here too, leaving 1 to 8.
    if (!cmd.le || *cmd.le > 8 || !cmd.data.empty()) return Response::status(sw::kWrongLength);
    std::array<uint8_t, 8> c{};
    // On failure no challenge is stored, so a protected command that follows is refused.
    if (RAND_bytes(c.data(), static_cast<int>(c.size())) != 1) return Response::status(0x6F00);
    // All eight bytes are kept even when Le asked for fewer. Since respond cleared the old
    // challenge before dispatch, this one lasts into the next command.
    s_.ram.challenge = c;
    return Response::ok(Bytes(c.begin(), c.begin() + *cmd.le));
}

Response VirtualCard::select(const Command& cmd, const Bytes&) { return FileSystem(s_).select(cmd); }
Response VirtualCard::readBinary(const Command& cmd, const Bytes&) { return FileSystem(s_).readBinary(cmd); }
Response VirtualCard::updateBinary(const Command& cmd, const Bytes&) { return FileSystem(s_).updateBinary(cmd); }
Response VirtualCard::verify(const Command& cmd, const Bytes&) { return PinService(s_).verify(cmd); }
Response VirtualCard::changePin(const Command& cmd, const Bytes&) { return PinService(s_).change(cmd); }
Response VirtualCard::manageEnvironment(const Command& cmd, const Bytes&) {
    return RsaService(s_).manageEnvironment(cmd);
}
Response VirtualCard::performOperation(const Command& cmd, const Bytes&) {
    return RsaService(s_).performOperation(cmd);
}
Response VirtualCard::keyCommand(const Command& cmd, const Bytes&) { return RsaService(s_).keyCommand(cmd); }
Response VirtualCard::readPublicKey(const Command& cmd, const Bytes&) { return RsaService(s_).readPublicKey(cmd); }
Response VirtualCard::ssf33(const Command& cmd, const Bytes&) {
    return BlockCipherService(s_).run(BlockAlgorithm::kSsf33, cmd);
}
Response VirtualCard::scb2(const Command& cmd, const Bytes&) {
    return BlockCipherService(s_).run(BlockAlgorithm::kScb2, cmd);
}

// 80 FC: P1 02 reads the OEM id, P1 04 a PIN retry counter.
Response VirtualCard::getData(const Command& cmd, const Bytes&) {
    // Passed on before the P2 check, because P2 must be 00 only for the OEM id.
    if (cmd.p1 == 0x04) return PinService(s_).errorCounter(cmd);
    if (cmd.p1 != 0x02 || cmd.p2 != 0x00) return Response::status(sw::kWrongP1P2);
    if (!s_.scenario.oemId) return Response::status(sw::kInsNotSupported);
    return Response::ok(s_.oemId);
}

Response VirtualCard::serialNumber(const Command& cmd, const Bytes&) {
    if (cmd.p1 != 0 || cmd.p2 != 0) return Response::status(sw::kWrongP1P2);
    return Response::ok(s_.serial);
}

Response VirtualCard::setOemId(const Command& cmd, const Bytes& field) {
    if (cmd.p1 != 0x02 || cmd.p2 != 0x00) return Response::status(sw::kWrongP1P2);
    // Measures the unwrapped field, not the command data as it was sent.
    if (field.size() != 4) return Response::status(sw::kWrongLength);
    s_.oemId = field;
    return Response::status(sw::kOk);
}

Response VirtualCard::deleteFile(const Command& cmd, const Bytes& field) {
    if (cmd.p1 != 0 || cmd.p2 != 0) return Response::status(sw::kWrongP1P2);
    return FileSystem(s_).deleteFile(field);
}

Response VirtualCard::createFile(const Command& cmd, const Bytes& field) {
    return FileSystem(s_).createFile(cmd, field);
}

Response VirtualCard::appendKeyRecord(const Command& cmd, const Bytes& field) {
    return FileSystem(s_).appendKeyRecord(cmd, field);
}

// A cipher key record that a factory-personalised token carries in its PKI
// application besides the ones personalisation appends.
KeyRecord* VirtualCard::factoryCipherKey(uint8_t type, uint8_t kid) {
    // Bit number kid of the mask grants the key: a mask of 06 allows kids 1 and 2, and bit 0 is
    // never used.
    const long mask = type == kKeySsf33 ? s_.scenario.ssf33Keys : s_.scenario.scb2Keys;
    FileSystem fs(s_);
    CardFile* df = fs.currentDf();
    // The kid range is tested before the shift and df before its name is read, so the order of
    // these conditions matters.
    if (kid < 1 || kid > 16 || !(mask >> kid & 1) || !df || df->name != pkiApplicationName()) return nullptr;
    KeyRecord k;
    k.df = df->fid;
    k.type = type;
    k.kid = kid;
    // The second byte is the key length, 16 or 32. The value itself stays empty, so the cipher
    // commands refuse this key until WRITE KEY fills it.
    k.header = {0x00, static_cast<uint8_t>(type == kKeySsf33 ? 0x10 : 0x20), type, 0x10, 0x10, 0x34, 0x01, 0x00, 0x00};
    s_.keys.push_back(std::move(k));
    // Points at the stored record, not at the local one, so that the write lands in the card
    // state.
    return &s_.keys.back();
}

Response VirtualCard::writeKey(const Command& cmd, const Bytes& field) {
    FileSystem fs(s_);
    const uint8_t type = cmd.p1, kid = cmd.p2;
    KeyRecord* target = fs.currentKey(type, kid);
    // Only the two cipher types can gain a record here; a missing PIN or RSA record stays missing.
    if (!target && (type == kKeySsf33 || type == kKeyScb2)) target = factoryCipherKey(type, kid);
    // Tested before the missing target, so an unsupported type is answered with wrong P1 P2 and
    // not with key not found.
    if (type != kKeyPin && type != kKeySsf33 && type != kKeyScb2 && type != kKeyRsaPublic && type != kKeyRsaPrivate) {
        return Response::status(sw::kWrongP1P2);
    }
    if (!target) return Response::status(sw::kKeyNotFound);
    // Writing is governed by the record's change condition, whereas the cipher commands test its
    // use condition.
    if (!fs.accessGranted(target->changeCondition())) return Response::status(sw::kSecurityNotSatisfied);
    switch (type) {
        case kKeyPin: return PinService(s_).write(*target, field);
        case kKeySsf33:
        case kKeyScb2: return BlockCipherService(s_).writeKey(*target, field);
        case kKeyRsaPublic: return RsaService(s_).writePublic(*target, field);
        // Only the RSA private type can get here, as the check above has turned away all others.
        default: return RsaService(s_).writePrivate(*target, field);
    }
}

const VirtualCard::Instruction* VirtualCard::findInstruction(uint8_t cla, uint8_t ins, bool* knownIns) {
    // Static, so the row pointer handed to dispatch stays valid after the return. The row, not the
    // class byte, decides how a command is protected.
    static const Instruction kInstructions[] = {
        {kClaPlain, 0x84, P::kPlain, &VirtualCard::getChallenge},
        {kClaPlain, 0xA4, P::kPlain, &VirtualCard::select},
        {kClaPlain, 0xB0, P::kPlain, &VirtualCard::readBinary},
        {kClaPlain, 0xD6, P::kPlain, &VirtualCard::updateBinary},
        {kClaPlain, 0x20, P::kPlain, &VirtualCard::verify},
        {kClaPlain, 0x24, P::kPlain, &VirtualCard::changePin},
        {kClaPlain, 0x22, P::kPlain, &VirtualCard::manageEnvironment},
        {kClaPlain, 0x2A, P::kPlain, &VirtualCard::performOperation},
        {kClaPlain, 0x46, P::kPlain, &VirtualCard::keyCommand},
        {kClaPlain, 0x40, P::kPlain, &VirtualCard::ssf33},
        {kClaPlain, 0x42, P::kPlain, &VirtualCard::scb2},
        {kClaProprietary, 0xFC, P::kPlain, &VirtualCard::getData},
        {kClaProprietary, 0xEA, P::kPlain, &VirtualCard::serialNumber},
        {kClaProprietary, 0xE6, P::kPlain, &VirtualCard::readPublicKey},
        {kClaProtected, 0xEC, P::kMac, &VirtualCard::setOemId},
        {kClaProtected, 0xEE, P::kMac, &VirtualCard::deleteFile},
        {kClaProtected, 0xE0, P::kMac, &VirtualCard::createFile},
        {kClaProtected, 0xF0, P::kMac, &VirtualCard::appendKeyRecord},
        {kClaProtected, 0xF4, P::kEncrypted, &VirtualCard::writeKey},
    };
    *knownIns = false;
    for (const auto& in : kInstructions) {
        if (in.ins != ins) continue;
        *knownIns = true;
        // A class mismatch does not end the search, but knownIns stays set: 80 A4 ends as 6E00.
        if (in.cla == cla) return &in;
    }
    // GET RESPONSE has no row because respond handles it earlier, so C0 under another class ends
    // here as unknown.
    return nullptr;
}

}  // namespace usbsim
