// SPDX-License-Identifier: Apache-2.0
#include "card/personalise.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "card/apdu.h"
#include "card/file_system.h"
#include "tkr9k_build_config.h"

namespace usbsim {
namespace {

template <size_t N>
Bytes fromArray(const uint8_t (&a)[N]) {
    return Bytes(a, a + N);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The parentheses matter: Bytes{n, v} would be a list of two bytes instead of n copies of v.
Bytes repeat(uint8_t v, size_t n) { return Bytes(n, v); }

// Runs one creation command of the card without secure messaging.
void create(FileSystem& fs, uint8_t p1, const Bytes& field) {
    Command c;
    c.cla = 0x84;
    c.ins = 0xE0;
    c.p1 = p1;
    fs.createFile(c, field);
}

void append(FileSystem& fs, uint8_t kid, const Bytes& field) {
    Command c;
    c.cla = 0x84;
    c.ins = 0xF0;
    c.p2 = kid;
    fs.appendKeyRecord(c, field);
}

Bytes efControl(uint16_t fid, uint16_t size, uint8_t readAccess, uint8_t writeAccess) {
    Bytes f(19, 0x10);
    const uint8_t head[] = {static_cast<uint8_t>(fid >> 8),
                            static_cast<uint8_t>(fid),
                            static_cast<uint8_t>(size >> 8),
                            static_cast<uint8_t>(size),
                            0x00,
                            0x80,
                            0x00,
                            readAccess,
                            writeAccess};
    std::copy(std::begin(head), std::end(head), f.begin());
    f[17] = f[18] = 0x00;
    return f;
}

}  // namespace

Bytes masterFileName() {
    Bytes name = {'1', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D', 'D', 'F', '0', '1'};
    name.resize(16, 0x00);
    return name;
}

Bytes pkiApplicationName() {
    Bytes name = {0xA0, 0x00, 0x00, 0x00, 0x03, 0x86, 0x98, 0x07, 0x03};
    name.resize(16, 0x00);
    return name;
}

// MD5 yields the 16 bytes that a PIN record requires. Each FF byte becomes FE, so a stored digest
// contains no FF; anything compared with it needs the same mapping.
Bytes pinDigest(const std::string& pin) {
    Bytes d(EVP_MAX_MD_SIZE);
    unsigned len = 0;
    EVP_Digest(pin.data(), pin.size(), d.data(), &len, EVP_md5(), nullptr);
    d.resize(len);
    for (auto& b : d) {
        if (b == 0xFF) b = 0xFE;
    }
    return d;
}

Bytes answerToReset(const Scenario& scenario) {
    Bytes atr = {0x3B, 0x0F, 0x00, 0x00, 0x54, 0x4B, 0x52, static_cast<uint8_t>(scenario.cosVersion), 0x39, 0x30,
                 0x30, 0x30, 0x00, 0x01, 0x02, 0x03, 0x04};
    if (scenario.atrLength == 16) atr.pop_back();
    if (scenario.atrLength == 18) atr.push_back(0x05);
    return atr;
}

CardState blankCard(const Personalisation& p) {
    CardState s;
    s.serial = p.serial;
    // A serial that is not exactly eight bytes is replaced by a random one, so such cards differ
    // from run to run.
    if (s.serial.size() != 8) {
        s.serial.assign(8, 0);
        RAND_bytes(s.serial.data(), 8);
    }
    s.oemId = p.oemId.size() == 4 ? p.oemId : Bytes(4, 0xFF);
    s.transportKey = fromArray(tkr9k_config::kTcKey);
    s.powerUp();
    return s;
}

CardState personalisedCard(const Personalisation& p) {
    CardState s = blankCard(p);
    FileSystem fs(s);
    const Bytes initKey = fromArray(tkr9k_config::kInitKey);
    const Bytes rsaKeyE = {0x45, 0x04, 0x01, 0x00, 0x01, 0x00};

    create(fs, 0x00, concat({{0x3F, 0x00, 0x04, 0x10, 0x00, 0x50, 0xC0, 0xC0, 0x10}, masterFileName(), initKey}));
    Bytes atr = answerToReset(s.scenario);
    Bytes atrFile = {0x2F, 0x01, 0x00, static_cast<uint8_t>(atr.size() - 2), 0x00, 0x80, 0x00, 0xC0, 0xC0};
    create(fs, 0x02, concat({atrFile, repeat(0x10, 8), {0x00, 0x00}}));
    fs.currentEf()->content.assign(atr.begin() + 2, atr.end());

    create(fs, 0x01, concat({{0x20, 0x01, 0x06, 0x01, 0x25, 0x3A, 0xC0, 0xC0, 0x10}, pkiApplicationName(), initKey}));
    create(fs, 0x02, concat({{0xFF, 0xFD, 0x09, 0xBD, 0x15, 0x80, 0x00}, repeat(0x10, 10), {0x00, 0x00}}));
    for (uint8_t k = 1; k <= 9; ++k) {
        append(fs, k,
               concat({{0x04, 0x0A, 0x22, 0x34, 0x04, 0x34, 0x40, 0x00, 0x00}, rsaKeyE, {0xE9, 0x82, 0x04, 0x00}}));
        append(fs, k,
               concat({{0x01, 0x0A, 0x2A, 0x10, 0x04, 0x10, 0x40, 0x00, 0x00}, rsaKeyE, {0x4E, 0x82, 0x01, 0x00}}));
    }
    append(fs, 0x00,
           concat({{0x00, 0x10, 0x83, 0x10, 0x10, 0xC0, 0x01, 0x00, 0x00}, fromArray(tkr9k_config::kMaintainKey)}));
    append(fs, 0x0A, concat({{0x00, 0x10, 0x30, 0x10, 0x10, 0x34, 0x01, 0x00, 0x00}, repeat(0x00, 16)}));
    append(fs, 0x00, concat({{0x00, 0x10, 0x8B, 0x10, 0x04, 0x38, 0x01, p.userTries, 0x00}, pinDigest(p.userPin)}));
    append(fs, 0x01, concat({{0x00, 0x10, 0x8B, 0x10, 0x08, 0xC0, 0x01, p.soTries, 0x00}, pinDigest(p.soPin)}));

    create(fs, 0x02, efControl(0xA003, 32, 0x10, 0x10));
    Bytes label(p.label.begin(), p.label.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(p.label.size(), 32)));
    std::copy(label.begin(), label.end(), fs.currentEf()->content.begin());
    create(fs, 0x02, efControl(0xA001, p.publicSize, 0x10, 0x10));
    create(fs, 0x02, efControl(0xA002, p.privateSize, 0x34, 0x34));
    s.powerUp();
    return s;
}

}  // namespace usbsim
