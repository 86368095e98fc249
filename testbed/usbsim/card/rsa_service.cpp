// SPDX-License-Identifier: Apache-2.0
#include "card/rsa_service.h"

#include <map>

#include "card/file_system.h"
#include "card/rsa_math.h"

namespace usbsim {
namespace {

constexpr uint8_t kTagAlgorithm = 0x80, kTagPublicRef = 0x83, kTagPrivateRef = 0x84, kTagData = 0x89;
constexpr uint8_t kTagExponent = 0x45, kTagModulus = 0x4E, kTagPrivateExponent = 0x44, kLen2 = 0x82;
constexpr size_t kMaxModulus = 256;

// Tag-length-value items of an environment command; nullopt when malformed.
std::optional<std::map<uint8_t, Bytes>> parseTlv(const Bytes& data) {
    // Empty data gives an empty map, and a repeated tag keeps its last value. One item cut short
    // rejects the whole field.
    std::map<uint8_t, Bytes> out;
    size_t i = 0;
    while (i < data.size()) {
        if (i + 2 > data.size()) return std::nullopt;
        uint8_t tag = data[i];
        size_t len = data[i + 1];
        if (i + 2 + len > data.size()) return std::nullopt;
        out[tag].assign(data.begin() + static_cast<std::ptrdiff_t>(i + 2),
                        data.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
        i += 2 + len;
    }
    return out;
}

// Reads "tag len value" with a one-byte length at r[pos]; advances pos.
std::optional<Bytes> shortItem(const Bytes& r, size_t& pos, uint8_t tag) {
    // The position moves only after a full match, so a failed read leaves it where it was.
    if (pos + 2 > r.size() || r[pos] != tag) return std::nullopt;
    size_t len = r[pos + 1];
    if (pos + 2 + len > r.size()) return std::nullopt;
    Bytes v(r.begin() + static_cast<std::ptrdiff_t>(pos + 2), r.begin() + static_cast<std::ptrdiff_t>(pos + 2 + len));
    pos += 2 + len;
    return v;
}

// Reads "tag 82 hi lo value"; advances pos.
std::optional<Bytes> longItem(const Bytes& r, size_t& pos, uint8_t tag) {
    if (pos + 4 > r.size() || r[pos] != tag || r[pos + 1] != kLen2) return std::nullopt;
    // The length is big-endian: bytes 01 00 mean 256, which is also the largest value accepted.
    size_t len = static_cast<size_t>(r[pos + 2] << 8 | r[pos + 3]);
    if (len > kMaxModulus || pos + 4 + len > r.size()) return std::nullopt;
    Bytes v(r.begin() + static_cast<std::ptrdiff_t>(pos + 4), r.begin() + static_cast<std::ptrdiff_t>(pos + 4 + len));
    pos += 4 + len;
    return v;
}

// The reversal must come first, because padding zeros sit at the end of a least-significant-first
// number. For example 03 01 00 becomes 00 01 03 and then 01 03.
Bytes numberFromCard(const Bytes& lsbFirst) { return stripLeadingZeros(reversed(lsbFirst)); }

// Leaves n and e as they are; only the private numbers go.
void clearPrivate(RsaParts& r) {
    r.d.clear();
    r.p.clear();
    r.q.clear();
    r.dp.clear();
    r.dq.clear();
    r.qinv.clear();
}

}  // namespace

Response RsaService::manageEnvironment(const Command& cmd) {
    if (cmd.p2 != 0xB8 || (cmd.p1 != 0x41 && cmd.p1 != 0x01)) return Response::status(card::kSwIncorrectP1P2);
    auto items = parseTlv(cmd.data);
    if (!items) return Response::status(card::kSwIncorrectData);
    const bool forOperation = cmd.p1 == 0x41;
    SecurityOp op = SecurityOp::kNone;
    Bytes ref;
    if (auto it = items->find(kTagPublicRef); it != items->end() && it->second.size() == 2) {
        ref = it->second;
        if (forOperation && ref[1] == kKeyRsaPrivate) op = SecurityOp::kPrivateOp;
        if (!forOperation && ref[1] == kKeyRsaPublic) op = SecurityOp::kPublicTarget;
    } else if (auto it2 = items->find(kTagPrivateRef); it2 != items->end() && it2->second.size() == 2) {
        ref = it2->second;
        if (!forOperation && ref[1] == kKeyRsaPrivate) op = SecurityOp::kPrivateTarget;
    }
    if (op == SecurityOp::kNone) return Response::status(card::kSwIncorrectData);
    if (auto alg = items->find(kTagAlgorithm); alg != items->end() && alg->second != Bytes{0x80}) {
        return Response::status(card::kSwIncorrectData);
    }
    if (!FileSystem(s_).currentKey(ref[1], ref[0])) return Response::status(card::kSwReferencedDataNotFound);
    s_.ram.seOp = op;
    s_.ram.seKid = ref[0];
    auto data = items->find(kTagData);
    s_.ram.sePrefix = data != items->end() ? data->second : Bytes{};
    return Response::status(card::kSwSuccess);
}

Response RsaService::performOperation(const Command& cmd) {
    if (cmd.p1 != 0x86 || cmd.p2 != 0x80) return Response::status(card::kSwIncorrectP1P2);
    if (s_.ram.seOp != SecurityOp::kPrivateOp) return Response::status(card::kSwConditionsNotSatisfied);
    FileSystem fs(s_);
    KeyRecord* priv = fs.currentKey(kKeyRsaPrivate, s_.ram.seKid);
    KeyRecord* pub = fs.currentKey(kKeyRsaPublic, s_.ram.seKid);
    if (!priv || !pub || pub->rsa.n.empty()) return Response::status(card::kSwReferencedDataNotFound);
    if (!priv->rsa.hasCrt() && priv->rsa.d.empty()) return Response::status(card::kSwReferencedDataNotFound);
    if (!fs.accessGranted(priv->useCondition())) return Response::status(card::kSwSecurityStatusNotSatisfied);
    Bytes input = s_.ram.sePrefix;
    input.insert(input.end(), cmd.data.begin(), cmd.data.end());
    s_.ram.sePrefix.clear();
    if (input.size() != pub->rsa.n.size()) return Response::status(card::kSwWrongLength);
    auto out = rsaPrivate(pub->rsa.n, priv->rsa, input);
    if (!out) return Response::status(card::kSwIncorrectData);
    return Response::ok(std::move(*out));
}

Response RsaService::keyCommand(const Command& cmd) {
    if (cmd.p2 != 0x00) return Response::status(card::kSwIncorrectP1P2);
    return cmd.p1 == 0x00 ? generate(cmd) : setComponent(cmd);
}

Response RsaService::generate(const Command& cmd) {
    if (cmd.data.size() != 2) return Response::status(card::kSwWrongLength);
    if (s_.ram.seOp != SecurityOp::kPublicTarget) return Response::status(card::kSwConditionsNotSatisfied);
    int bits = cmd.data[0] << 8 | cmd.data[1];
    if (bits < 512 || bits > 2048) return Response::status(card::kSwIncorrectData);
    FileSystem fs(s_);
    KeyRecord* pub = fs.currentKey(kKeyRsaPublic, s_.ram.seKid);
    KeyRecord* priv = fs.currentKey(kKeyRsaPrivate, s_.ram.seKid);
    if (!pub || !priv) return Response::status(card::kSwReferencedDataNotFound);
    if (!fs.accessGranted(pub->changeCondition()) || !fs.accessGranted(priv->changeCondition())) {
        return Response::status(card::kSwSecurityStatusNotSatisfied);
    }
    auto parts = generateRsaKey(bits);
    if (!parts) return Response::status(card::kSwIncorrectData);
    pub->rsa = RsaParts{};
    pub->rsa.n = parts->n;
    pub->rsa.e = parts->e;
    priv->rsa = *parts;
    priv->rsa.n.clear();
    priv->rsa.e.clear();
    return Response::status(card::kSwSuccess);
}

Response RsaService::setComponent(const Command& cmd) {
    FileSystem fs(s_);
    if (cmd.data.empty() || cmd.data.size() > kMaxModulus) return Response::status(card::kSwWrongLength);
    Bytes value = numberFromCard(cmd.data);
    if (cmd.p1 == 0x0B || cmd.p1 == 0x0D) {
        if (s_.ram.seOp != SecurityOp::kPublicTarget) return Response::status(card::kSwConditionsNotSatisfied);
        KeyRecord* pub = fs.currentKey(kKeyRsaPublic, s_.ram.seKid);
        if (!pub) return Response::status(card::kSwReferencedDataNotFound);
        if (!fs.accessGranted(pub->changeCondition())) return Response::status(card::kSwSecurityStatusNotSatisfied);
        if (cmd.p1 == 0x0D) {
            pub->rsa.e = value;
            return Response::status(card::kSwSuccess);
        }
        // The modulus starts in the environment command (tag 89) and ends here.
        if (s_.ram.sePrefix.empty() || s_.ram.sePrefix.size() + cmd.data.size() > kMaxModulus) {
            return Response::status(card::kSwConditionsNotSatisfied);
        }
        Bytes lsbFirst = s_.ram.sePrefix;
        lsbFirst.insert(lsbFirst.end(), cmd.data.begin(), cmd.data.end());
        s_.ram.sePrefix.clear();
        pub->rsa.n = numberFromCard(lsbFirst);
        return Response::status(card::kSwSuccess);
    }
    if (cmd.p1 < 1 || cmd.p1 > 5) return Response::status(card::kSwIncorrectP1P2);
    if (s_.ram.seOp != SecurityOp::kPrivateTarget) return Response::status(card::kSwConditionsNotSatisfied);
    KeyRecord* priv = fs.currentKey(kKeyRsaPrivate, s_.ram.seKid);
    if (!priv) return Response::status(card::kSwReferencedDataNotFound);
    if (!fs.accessGranted(priv->changeCondition())) return Response::status(card::kSwSecurityStatusNotSatisfied);
    static constexpr Bytes RsaParts::*kCrt[] = {&RsaParts::p, &RsaParts::q, &RsaParts::dp, &RsaParts::dq,
                                                &RsaParts::qinv};
    priv->rsa.d.clear();
    priv->rsa.*(kCrt[cmd.p1 - 1]) = value;
    return Response::status(card::kSwSuccess);
}

Response RsaService::readPublicKey(const Command& cmd) {
    if (cmd.p1 != kKeyRsaPublic) return Response::status(card::kSwIncorrectP1P2);
    if (!cmd.data.empty()) return Response::status(card::kSwWrongLength);
    KeyRecord* pub = FileSystem(s_).currentKey(kKeyRsaPublic, cmd.p2);
    if (!pub || pub->rsa.n.empty()) return Response::status(card::kSwReferencedDataNotFound);
    Bytes e = pub->rsa.e.empty() ? Bytes{0x01, 0x00, 0x01} : pub->rsa.e;
    const Bytes& n = pub->rsa.n;
    size_t eLen = s_.scenario.pubkeyOverlong == 2 ? 0xF0 : e.size();
    size_t nLen = n.size() + (s_.scenario.pubkeyOverlong == 1 ? 0x40 : 0);
    Bytes out = {kTagExponent, static_cast<uint8_t>(eLen)};
    out.insert(out.end(), e.rbegin(), e.rend());
    out.insert(out.end(), {kTagModulus, kLen2, static_cast<uint8_t>(nLen >> 8), static_cast<uint8_t>(nLen)});
    out.insert(out.end(), n.rbegin(), n.rend());
    return Response::ok(std::move(out));
}

Response RsaService::writePublic(KeyRecord& pub, const Bytes& record) {
    size_t pos = 2;
    if (record.size() < 2) return Response::status(card::kSwIncorrectData);
    auto e = shortItem(record, pos, kTagExponent);
    auto n = e ? longItem(record, pos, kTagModulus) : std::nullopt;
    if (!n || pos != record.size() || n->empty() || e->empty()) return Response::status(card::kSwIncorrectData);
    pub.rsa = RsaParts{};
    pub.rsa.n = numberFromCard(*n);
    pub.rsa.e = numberFromCard(*e);
    return Response::status(card::kSwSuccess);
}

Response RsaService::writePrivate(KeyRecord& priv, const Bytes& record) {
    size_t pos = 2;
    if (record.size() < 2) return Response::status(card::kSwIncorrectData);
    auto e = shortItem(record, pos, kTagExponent);
    auto d = e ? longItem(record, pos, kTagPrivateExponent) : std::nullopt;
    if (!d || pos != record.size() || d->empty()) return Response::status(card::kSwIncorrectData);
    clearPrivate(priv.rsa);
    priv.rsa.d = numberFromCard(*d);
    return Response::status(card::kSwSuccess);
}

}  // namespace usbsim
