// SPDX-License-Identifier: Apache-2.0
#include "card/state_codec.h"

#include <charconv>
#include <limits>
#include <sstream>

namespace usbsim {
namespace {

constexpr const char* kMagic = "tkr9k-sim-state 1";
// The counters are longs: 32 bits wide on a 32-bit build.
constexpr long kCountMax = std::numeric_limits<long>::max();

// An empty field would vanish when the line is split at blanks and shift the later ones, so a dash
// holds its place.
std::string hexField(const Bytes& b) { return b.empty() ? "-" : toHex(b); }

std::string numField(long v) { return std::to_string(v); }

// Runs of blanks count as one separator, and a blank line gives no fields.
std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string f;
    while (in >> f) out.push_back(f);
    return out;
}

// Tells an empty value, written as a dash, from text that is not hex, which gives nullopt.
std::optional<Bytes> parseHexField(const std::string& f) {
    if (f == "-") return Bytes{};
    return fromHex(f);
}

// Reads decimal, or hex after 0x, so 0x33 and 51 are the same. The whole text must be consumed:
// 12a fails although it starts with a number, and so does a bare 0x. The limits are inclusive.
std::optional<long> parseNum(const std::string& f, long min, long max) {
    long v = 0;
    int base = 10;
    std::string_view s = f;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || ptr != s.data() + s.size() || v < min || v > max) return std::nullopt;
    return v;
}

// Has three outcomes: a dash sets none, a number is returned, and bad text gives nullopt. The zero
// returned with a dash is only a filler, since 0 is itself an accepted id.
std::optional<uint16_t> parseOptionalFid(const std::string& f, bool* none) {
    *none = (f == "-");
    if (*none) return uint16_t{0};
    auto v = parseNum(f, 0, 0xFFFF);
    if (!v) return std::nullopt;
    return static_cast<uint16_t>(*v);
}

struct RsaPartName {
    const char* name;
    Bytes RsaParts::*field;
};
constexpr RsaPartName kRsaParts[] = {
    {"n", &RsaParts::n}, {"e", &RsaParts::e},   {"d", &RsaParts::d},   {"p", &RsaParts::p},
    {"q", &RsaParts::q}, {"dp", &RsaParts::dp}, {"dq", &RsaParts::dq}, {"qinv", &RsaParts::qinv},
};

class Decoder {
public:
    explicit Decoder(CardState& s) : s_(s) {}

    // Returns an error text, empty on success.
    std::string line(const std::vector<std::string>& f) {
        const std::string& tag = f[0];
        if (tag == "present") return one(f, [&] { return setNum(f[1], 0, 1, [&](long v) { s_.present = v; }); });
        if (tag == "exchanges")
            return one(f, [&] { return setNum(f[1], 0, kCountMax, [&](long v) { s_.exchanges = v; }); });
        if (tag == "insertions")
            return one(f, [&] { return setNum(f[1], 0, kCountMax, [&](long v) { s_.insertions = v; }); });
        if (tag == "serial") return one(f, [&] { return setBytes(f[1], 8, s_.serial); });
        if (tag == "oem") return one(f, [&] { return setBytes(f[1], 4, s_.oemId); });
        if (tag == "tc") return one(f, [&] { return setBytes(f[1], 8, s_.transportKey); });
        if (tag == "setting") return setting(f);
        if (tag == "file") return file(f);
        if (tag == "key") return key(f);
        if (tag == "rsa") return rsa(f);
        if (tag == "ram") return ram(f);
        if (tag == "claim")
            return one(f, [&] {
                s_.claim = f[1] == "-" ? std::string() : f[1];
                return std::string();
            });
        return "unknown item " + tag;
    }

private:
    template <typename F>
    std::string one(const std::vector<std::string>& f, F body) {
        // Exactly a tag and one value are accepted, so extra fields are an error and are not
        // ignored.
        if (f.size() != 2) return "wrong field count for " + f[0];
        return body();
    }
    template <typename Set>
    std::string setNum(const std::string& text, long min, long max, Set set) {
        auto v = parseNum(text, min, max);
        if (!v) return "bad number " + text;
        set(*v);
        return {};
    }
    std::string setBytes(const std::string& text, size_t len, Bytes& out) {
        // The length must match exactly, so a dash is refused here: it parses to zero bytes. The
        // target changes only on success.
        auto b = parseHexField(text);
        if (!b || b->size() != len) return "bad byte field " + text;
        out = *b;
        return {};
    }

    std::string setting(const std::vector<std::string>& f) {
        if (f.size() != 3) return "wrong field count for setting";
        const ScenarioSetting* s = findScenarioSetting(f[1]);
        if (!s) return "unknown setting " + f[1];
        // The allowed range comes from the setting's own table entry, so a new setting needs no
        // code here.
        return setNum(f[2], s->min, s->max, [&](long v) { s_.scenario.*(s->field) = v; });
    }

    std::string file(const std::vector<std::string>& f) {
        if (f.size() != 8) return "wrong field count for file";
        CardFile file;
        // All fields are parsed before any is used, and a single test then rejects the line, so no
        // half-filled file is added.
        auto fid = parseNum(f[1], 0, 0xFFFF);
        auto parent = parseNum(f[2], 0, 0xFFFF);
        auto isDf = parseNum(f[3], 0, 1);
        auto control = parseHexField(f[4]);
        auto name = parseHexField(f[5]);
        auto key = parseHexField(f[6]);
        auto content = parseHexField(f[7]);
        if (!fid || !parent || !isDf || !control || !name || !key || !content) return "bad file line";
        // Keeps the content length within 16 bits.
        if (content->size() > 0xFFFF) return "file too large";
        file.fid = static_cast<uint16_t>(*fid);
        file.parent = static_cast<uint16_t>(*parent);
        file.isDf = *isDf != 0;
        file.control = *control;
        file.name = *name;
        file.key = *key;
        file.content = *content;
        s_.files.push_back(std::move(file));
        return {};
    }

    std::string key(const std::vector<std::string>& f) {
        if (f.size() != 7) return "wrong field count for key";
        auto df = parseNum(f[1], 0, 0xFFFF);
        auto type = parseNum(f[2], 0, 0xFF);
        auto kid = parseNum(f[3], 0, 0xFF);
        auto counter = parseNum(f[4], 0, 0xFF);
        auto header = parseHexField(f[5]);
        auto value = parseHexField(f[6]);
        if (!df || !type || !kid || !counter || !header || !value) return "bad key line";
        // The RSA parts stay empty here; the rsa lines that follow fill them in.
        KeyRecord k;
        k.df = static_cast<uint16_t>(*df);
        k.type = static_cast<uint8_t>(*type);
        k.kid = static_cast<uint8_t>(*kid);
        k.counter = static_cast<uint8_t>(*counter);
        k.header = *header;
        k.value = *value;
        s_.keys.push_back(std::move(k));
        return {};
    }

    std::string rsa(const std::vector<std::string>& f) {
        if (f.size() != 6) return "wrong field count for rsa";
        auto df = parseNum(f[1], 0, 0xFFFF);
        auto type = parseNum(f[2], 0, 0xFF);
        auto kid = parseNum(f[3], 0, 0xFF);
        auto value = parseHexField(f[5]);
        if (!df || !type || !kid || !value || value->size() > 512) return "bad rsa line";
        // Finds the key by DF, type and id among those read so far, so its key line must come
        // earlier. If several keys share all three, the first one receives the part.
        for (auto& k : s_.keys) {
            if (k.df == *df && k.type == *type && k.kid == *kid) {
                for (const auto& part : kRsaParts) {
                    if (f[4] == part.name) {
                        k.rsa.*(part.field) = *value;
                        return {};
                    }
                }
                return "unknown rsa part " + f[4];
            }
        }
        return "rsa line without key record";
    }

    std::string ram(const std::vector<std::string>& f) {
        // Ensures that the item name and its first value exist; each branch below checks its own
        // exact count.
        if (f.size() < 3) return "wrong field count for ram";
        VolatileState& r = s_.ram;
        const std::string& what = f[1];
        if (what == "current_df" || what == "current_ef") {
            bool none = false;
            auto fid = parseOptionalFid(f[2], &none);
            if (!fid || f.size() != 3) return "bad ram " + what;
            // A reference, so that the assignment below reaches the chosen field of the state and
            // not a copy.
            auto& slot = what == "current_df" ? r.currentDf : r.currentEf;
            // None clears the selection, which is different from selecting id 0.
            slot = none ? std::nullopt : std::optional<uint16_t>(*fid);
            return {};
        }
        if (what == "challenge") {
            auto b = parseHexField(f[2]);
            // A challenge is either absent or exactly 8 bytes, which also makes the copy into the
            // fixed array fit.
            if (!b || f.size() != 3 || (b->size() != 8 && !b->empty())) return "bad ram challenge";
            if (b->empty()) {
                r.challenge.reset();
            } else {
                std::array<uint8_t, 8> c{};
                std::copy(b->begin(), b->end(), c.begin());
                r.challenge = c;
            }
            return {};
        }
        if (what == "pending") {
            auto b = parseHexField(f[2]);
            // The status is parsed only when there are four fields, so a short line never reads
            // past the end and fails through the empty result.
            auto sw = f.size() == 4 ? parseNum(f[3], 0, 0xFFFF) : std::nullopt;
            if (!b || !sw || b->size() > 4096) return "bad ram pending";
            r.pending = *b;
            r.pendingSw = static_cast<uint16_t>(*sw);
            return {};
        }
        if (what == "verified") {
            if (f.size() != 3) return "bad ram verified";
            // Only the two lowest bits may be set.
            return setNum(f[2], 0, 3, [&](long v) { r.verified = static_cast<uint8_t>(v); });
        }
        if (what == "se") {
            if (f.size() != 5) return "bad ram se";
            // The range is checked while this is still a plain number, before the cast to the
            // enumeration.
            auto op = parseNum(f[2], 0, 3);
            auto kid = parseNum(f[3], 0, 0xFF);
            auto prefix = parseHexField(f[4]);
            if (!op || !kid || !prefix || prefix->size() > 256) return "bad ram se";
            r.seOp = static_cast<SecurityOp>(*op);
            r.seKid = static_cast<uint8_t>(*kid);
            r.sePrefix = *prefix;
            return {};
        }
        return "unknown ram item " + what;
    }

    CardState& s_;
};

std::string fidField(const std::optional<uint16_t>& fid) { return fid ? numField(*fid) : "-"; }

}  // namespace

std::string encodeState(const CardState& s) {
    std::ostringstream out;
    out << kMagic << '\n';
    out << "present " << (s.present ? 1 : 0) << '\n';
    out << "exchanges " << s.exchanges << '\n';
    out << "insertions " << s.insertions << '\n';
    out << "serial " << hexField(s.serial) << '\n';
    out << "oem " << hexField(s.oemId) << '\n';
    out << "tc " << hexField(s.transportKey) << '\n';
    for (const auto& setting : scenarioSettings()) {
        out << "setting " << setting.name << ' ' << s.scenario.*(setting.field) << '\n';
    }
    for (const auto& f : s.files) {
        out << "file " << f.fid << ' ' << f.parent << ' ' << (f.isDf ? 1 : 0) << ' ' << hexField(f.control) << ' '
            << hexField(f.name) << ' ' << hexField(f.key) << ' ' << hexField(f.content) << '\n';
    }
    for (const auto& k : s.keys) {
        out << "key " << k.df << ' ' << int{k.type} << ' ' << int{k.kid} << ' ' << int{k.counter} << ' '
            << hexField(k.header) << ' ' << hexField(k.value) << '\n';
        for (const auto& part : kRsaParts) {
            const Bytes& v = k.rsa.*(part.field);
            if (!v.empty()) {
                out << "rsa " << k.df << ' ' << int{k.type} << ' ' << int{k.kid} << ' ' << part.name << ' ' << toHex(v)
                    << '\n';
            }
        }
    }
    out << "claim " << (s.claim.empty() ? "-" : s.claim) << '\n';
    const VolatileState& r = s.ram;
    out << "ram current_df " << fidField(r.currentDf) << '\n';
    out << "ram current_ef " << fidField(r.currentEf) << '\n';
    out << "ram challenge " << (r.challenge ? toHex(r.challenge->data(), 8) : "-") << '\n';
    out << "ram pending " << hexField(r.pending) << ' ' << r.pendingSw << '\n';
    out << "ram verified " << int{r.verified} << '\n';
    out << "ram se " << static_cast<int>(r.seOp) << ' ' << int{r.seKid} << ' ' << hexField(r.sePrefix) << '\n';
    return out.str();
}

std::optional<CardState> decodeState(const std::string& text, std::string* error) {
    std::istringstream in(text);
    std::string line;
    // The first line must match in full, so other text is refused before any of it is decoded.
    if (!std::getline(in, line) || line != kMagic) {
        if (error) *error = "not a token state file";
        return std::nullopt;
    }
    CardState state;
    Decoder decoder(state);
    int lineNo = 1;
    while (std::getline(in, line)) {
        ++lineNo;
        auto fields = splitFields(line);
        // Blank lines are skipped but still counted, which keeps the reported numbers in step with
        // the text.
        if (fields.empty()) continue;
        std::string problem = decoder.line(fields);
        if (!problem.empty()) {
            if (error) *error = "line " + std::to_string(lineNo) + ": " + problem;
            return std::nullopt;
        }
    }
    // A missing line raises no error in the loop, so these required fields are checked at the end.
    // Items outside this test may be absent and keep their defaults.
    if (state.serial.size() != 8 || state.oemId.size() != 4 || state.transportKey.size() != 8) {
        if (error) *error = "serial, oem or tc missing";
        return std::nullopt;
    }
    return state;
}

}  // namespace usbsim
