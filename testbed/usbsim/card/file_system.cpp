// SPDX-License-Identifier: Apache-2.0
#include "card/file_system.h"

#include <algorithm>

namespace usbsim {
namespace {

constexpr size_t kFileControlLen = 9;
constexpr size_t kNameLen = 16;
constexpr size_t kDfKeyLen = 16;
constexpr uint8_t kCreateMf = 0x00, kCreateDf = 0x01, kCreateEf = 0x02;
constexpr uint8_t kFileTypeBinary = 0x01, kFileTypeDf = 0x38;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// READ/UPDATE BINARY with bit 8 of P1 set name a file by short identifier
// (bits 5-1) and carry an 8-bit offset in P2; no file here has a short
// identifier. Bits 7-6 must then be zero. Offsets therefore stop at 7FFF.
std::optional<uint16_t> shortIdRefusal(const Command& cmd) {
    if (!(cmd.p1 & 0x80)) return std::nullopt;
    return (cmd.p1 & 0x60) ? card::kSwIncorrectP1P2 : card::kSwFileNotFound;
}

}  // namespace

// A file id is looked up together with its parent, as the same id may exist in different DFs. The
// pointer refers into the files vector and must not be kept across a creation or deletion.
CardFile* FileSystem::find(uint16_t parent, uint16_t fid) {
    for (auto& f : s_.files) {
        if (f.parent == parent && f.fid == fid) return &f;
    }
    return nullptr;
}

CardFile* FileSystem::master() {
    for (auto& f : s_.files) {
        if (f.isDf && f.parent == kNoParent) return &f;
    }
    return nullptr;
}

CardFile* FileSystem::findAnywhere(uint16_t fid) {
    for (auto& f : s_.files) {
        if (f.fid == fid) return &f;
    }
    return nullptr;
}

CardFile* FileSystem::currentDf() {
    if (!s_.ram.currentDf) return nullptr;
    for (auto& f : s_.files) {
        if (f.isDf && f.fid == *s_.ram.currentDf) return &f;
    }
    return nullptr;
}

// The EF id has meaning only inside the current DF, so both must be set and must still resolve. An
// id that resolves to a DF counts as no current EF.
CardFile* FileSystem::currentEf() {
    CardFile* df = currentDf();
    if (!df || !s_.ram.currentEf) return nullptr;
    CardFile* ef = find(df->fid, *s_.ram.currentEf);
    return ef && !ef->isDf ? ef : nullptr;
}

KeyRecord* FileSystem::currentKey(uint8_t type, uint8_t kid) {
    CardFile* df = currentDf();
    if (!df) return nullptr;
    for (auto& k : s_.keys) {
        if (k.df == df->fid && k.type == type && k.kid == kid) return &k;
    }
    return nullptr;
}

bool FileSystem::accessGranted(uint8_t condition) const {
    if (s_.scenario.openAccess) return true;
    // Only the low nibble decides: 0x34 needs the user PIN, 0x38 the SO PIN, and 0x10 or 0xC0
    // needs none. A nibble other than 0, 4 or 8 is refused whatever has been verified, unless
    // open_access is set.
    switch (condition & 0x0F) {
        case 0x0: return true;
        case 0x4: return (s_.ram.verified & kVerifiedUser) != 0;
        case 0x8: return (s_.ram.verified & kVerifiedSo) != 0;
        default: return false;
    }
}

Response FileSystem::select(const Command& cmd) {
    if (cmd.p2 != 0x00) return Response::status(card::kSwIncorrectP1P2);
    if (cmd.p1 == 0x00) {
        if (cmd.data.size() != 2) return Response::status(card::kSwWrongLength);
        return selectByFid(be16(cmd.data.data()));
    }
    if (cmd.p1 == 0x04) {
        if (cmd.data.empty() || cmd.data.size() > kNameLen) return Response::status(card::kSwWrongLength);
        return selectByName(cmd.data);
    }
    return Response::status(card::kSwIncorrectP1P2);
}

Response FileSystem::selectByFid(uint16_t fid) {
    CardFile* mf = master();
    if (!mf) return Response::status(card::kSwFileNotFound);
    if (fid == mf->fid) return selected(*mf);
    CardFile* df = currentDf();
    if (!df) df = mf;
    if (df->fid == fid) return selected(*df);
    if (CardFile* child = find(df->fid, fid)) return selected(*child);
    if (df->parent != kNoParent) {
        if (CardFile* parent = find(kNoParent, df->parent); parent && parent->fid == fid) return selected(*parent);
        if (CardFile* sibling = find(df->parent, fid)) return selected(*sibling);
    }
    return Response::status(card::kSwFileNotFound);
}

Response FileSystem::selectByName(const Bytes& name) {
    for (auto& f : s_.files) {
        if (f.isDf && f.name.size() >= name.size() && std::equal(name.begin(), name.end(), f.name.begin())) {
            return selected(f);
        }
    }
    return Response::status(card::kSwFileNotFound);
}

Response FileSystem::selected(CardFile& f) {
    uint8_t fidHi = static_cast<uint8_t>(f.fid >> 8), fidLo = static_cast<uint8_t>(f.fid);
    if (f.isDf) {
        s_.ram.currentDf = f.fid;
        // The old EF belonged to the previous selection; keeping its id could make it resolve to a
        // different file in the new DF.
        s_.ram.currentEf.reset();
        uint8_t sizeHi = f.control.size() > 3 ? f.control[2] : 0, sizeLo = f.control.size() > 3 ? f.control[3] : 0;
        return Response::ok({fidHi, fidLo, kFileTypeDf, sizeHi, sizeLo});
    }
    // Selecting an EF also moves to its parent, because currentEf() looks only there. This matters
    // when the EF was found as a sibling of the current DF.
    s_.ram.currentDf = f.parent;
    s_.ram.currentEf = f.fid;
    size_t size = f.content.size();
    return Response::ok({fidHi, fidLo, kFileTypeBinary, f.readCondition(), f.writeCondition(),
                         static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
}

Response FileSystem::readBinary(const Command& cmd) {
    if (auto refusal = shortIdRefusal(cmd)) return Response::status(*refusal);
    CardFile* ef = currentEf();
    if (!ef) return Response::status(card::kSwNoCurrentEf);
    if (!cmd.data.empty() || !cmd.le) return Response::status(card::kSwWrongLength);
    if (!accessGranted(ef->readCondition())) return Response::status(card::kSwSecurityStatusNotSatisfied);
    size_t offset = be16(&cmd.p1);
    if (offset >= ef->content.size()) return Response::status(card::kSwWrongP1P2);
    size_t count = std::min<size_t>(*cmd.le, ef->content.size() - offset);
    auto begin = ef->content.begin() + static_cast<std::ptrdiff_t>(offset);
    Response r = Response::ok(Bytes(begin, begin + static_cast<std::ptrdiff_t>(count)));
    if (count < *cmd.le) r.sw = card::kSwEndOfFileReached;
    return r;
}

Response FileSystem::updateBinary(const Command& cmd) {
    if (auto refusal = shortIdRefusal(cmd)) return Response::status(*refusal);
    CardFile* ef = currentEf();
    if (!ef) return Response::status(card::kSwNoCurrentEf);
    if (cmd.data.empty() || cmd.le) return Response::status(card::kSwWrongLength);
    if (!accessGranted(ef->writeCondition())) return Response::status(card::kSwSecurityStatusNotSatisfied);
    size_t offset = be16(&cmd.p1);
    if (offset + cmd.data.size() > ef->content.size()) return Response::status(card::kSwWrongP1P2);
    std::copy(cmd.data.begin(), cmd.data.end(), ef->content.begin() + static_cast<std::ptrdiff_t>(offset));
    return Response::status(card::kSwSuccess);
}

Response FileSystem::createFile(const Command& cmd, const Bytes& field) {
    if (cmd.p2 != 0x00 || cmd.p1 > kCreateEf) return Response::status(card::kSwIncorrectP1P2);
    bool isDf = cmd.p1 == kCreateMf || cmd.p1 == kCreateDf;
    if (field.size() < kFileControlLen || (isDf && field.size() != kFileControlLen + kNameLen + kDfKeyLen)) {
        return Response::status(card::kSwWrongLength);
    }
    CardFile f;
    f.fid = be16(field.data());
    f.isDf = isDf;
    f.control.assign(field.begin(), field.begin() + kFileControlLen);
    if (cmd.p1 == kCreateMf) {
        if (master()) return Response::status(card::kSwFileExists);
        f.parent = kNoParent;
    } else {
        CardFile* df = currentDf();
        if (!df) return Response::status(card::kSwFileNotFound);
        if (find(df->fid, f.fid) || f.fid == df->fid) return Response::status(card::kSwFileExists);
        f.parent = df->fid;
    }
    if (isDf) {
        auto name = field.begin() + kFileControlLen;
        f.name.assign(name, name + kNameLen);
        f.key.assign(name + kNameLen, field.end());
        s_.ram.currentDf = f.fid;
        s_.ram.currentEf.reset();
    } else {
        f.content.assign(be16(field.data() + 2), 0x00);
        s_.ram.currentEf = f.fid;
    }
    s_.files.push_back(std::move(f));
    return Response::status(card::kSwSuccess);
}

Response FileSystem::deleteFile(const Bytes& field) {
    if (field.size() != 2) return Response::status(card::kSwWrongLength);
    CardFile* mf = master();
    // Only the master file can be deleted, and with it everything on the card.
    if (!mf || be16(field.data()) != mf->fid) return Response::status(card::kSwFileNotFound);
    s_.files.clear();
    s_.keys.clear();
    s_.ram = VolatileState{};
    return Response::status(card::kSwSuccess);
}

Response FileSystem::appendKeyRecord(const Command& cmd, const Bytes& field) {
    if (cmd.p1 != 0x00) return Response::status(card::kSwIncorrectP1P2);
    if (field.size() < kFileControlLen) return Response::status(card::kSwWrongLength);
    CardFile* df = currentDf();
    if (!df) return Response::status(card::kSwFileNotFound);
    KeyRecord k;
    k.df = df->fid;
    k.type = field[2];
    k.kid = cmd.p2;
    if (currentKey(k.type, k.kid)) return Response::status(card::kSwFileExists);
    k.header.assign(field.begin(), field.begin() + kFileControlLen);
    Bytes body(field.begin() + kFileControlLen, field.end());
    switch (k.type) {
        case kKeyPin:
            if (body.size() != 16) return Response::status(card::kSwIncorrectData);
            k.counter = field[7];
            k.value = body;
            break;
        case kKeyMaintain:
        case kKeySsf33:
            if (body.size() != 16) return Response::status(card::kSwIncorrectData);
            k.value = body;
            break;
        case kKeyScb2:
            if (body.size() != 32) return Response::status(card::kSwIncorrectData);
            k.value = body;
            break;
        default:
            // RSA slots: the body describes the allocation; the key comes later.
            k.header.insert(k.header.end(), body.begin(), body.end());
            break;
    }
    s_.keys.push_back(std::move(k));
    return Response::status(card::kSwSuccess);
}

}  // namespace usbsim
