// SPDX-License-Identifier: Apache-2.0
#include "host_commands.h"

#include <gtest/gtest.h>
#include <openssl/des.h>

#include "tkr9k_build_config.h"

namespace usbsim::test {
namespace {

DES_key_schedule schedule(const uint8_t* key) {
    DES_cblock block;
    std::copy(key, key + 8, block);
    DES_key_schedule ks;
    // The unchecked setter skips the parity and weak-key tests, so any 8 bytes give a schedule.
    DES_set_key_unchecked(&block, &ks);
    return ks;
}

}  // namespace

Bytes hex(std::string_view text) {
    auto b = fromHex(text);
    EXPECT_TRUE(b.has_value()) << text;
    return b.value_or(Bytes{});
}

Bytes hostMac(const Bytes& key, const Bytes& iv, const Bytes& data) {
    Bytes padded = data;
    padded.push_back(0x80);
    // At least the 0x80 is added, so 8 data bytes grow to 16 while 7 stay within one block.
    padded.resize((padded.size() + 7) / 8 * 8, 0x00);
    DES_key_schedule k1 = schedule(key.data());
    DES_cblock ivec;
    std::copy(iv.begin(), iv.end(), ivec);
    Bytes out(padded.size());
    DES_ncbc_encrypt(padded.data(), out.data(), static_cast<long>(padded.size()), &k1, &ivec, DES_ENCRYPT);
    DES_cblock last;
    std::copy(out.end() - 8, out.end(), last);
    // With a 16-byte key the chain above ran under the first half; its last block is now decrypted
    // under the second half and encrypted again under the first.
    if (key.size() == 16) {
        DES_key_schedule k2 = schedule(key.data() + 8);
        DES_cblock tmp;
        DES_ecb_encrypt(&last, &tmp, &k2, DES_DECRYPT);
        DES_ecb_encrypt(&tmp, &last, &k1, DES_ENCRYPT);
    }
    return Bytes(last, last + 4);
}

Bytes hostEncrypt(const Bytes& data, const Bytes& key) {
    Bytes plain = {static_cast<uint8_t>(data.size())};
    plain.insert(plain.end(), data.begin(), data.end());
    // 7 data bytes and the length byte fill one block exactly, so no 0x80 is added and eight zero
    // bytes go after the ciphertext, giving 16. With 8 data bytes the resulting 9 are padded to
    // 16.
    const bool whole = plain.size() % 8 == 0;
    if (!whole) {
        plain.push_back(0x80);
        plain.resize((plain.size() + 7) / 8 * 8, 0x00);
    }
    // An 8-byte key means single DES: triple DES with both halves equal.
    DES_key_schedule k1 = schedule(key.data()), k2 = schedule(key.data() + (key.size() == 16 ? 8 : 0));
    Bytes out(plain.size());
    for (size_t off = 0; off < plain.size(); off += 8) {
        DES_cblock in, res;
        std::copy(plain.begin() + static_cast<long>(off), plain.begin() + static_cast<long>(off) + 8, in);
        DES_ecb3_encrypt(&in, &res, &k1, &k2, &k1, DES_ENCRYPT);
        std::copy(res, res + 8, out.begin() + static_cast<long>(off));
    }
    if (whole) out.resize(out.size() + 8, 0x00);
    return out;
}

Bytes tcKey() { return Bytes(std::begin(tkr9k_config::kTcKey), std::end(tkr9k_config::kTcKey)); }
Bytes initKey() { return Bytes(std::begin(tkr9k_config::kInitKey), std::end(tkr9k_config::kInitKey)); }
Bytes maintainKey() { return Bytes(std::begin(tkr9k_config::kMaintainKey), std::end(tkr9k_config::kMaintainKey)); }

uint16_t swOf(const Bytes& r) {
    EXPECT_GE(r.size(), 2u);
    // EXPECT records the failure and goes on, so a short response must leave here before its bytes
    // are indexed.
    if (r.size() < 2) return 0;
    return static_cast<uint16_t>(r[r.size() - 2] << 8 | r.back());
}

Bytes cmd(const std::string& header, const Bytes& data) {
    Bytes c = hex(header);
    c.push_back(static_cast<uint8_t>(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

Bytes dataOf(const Bytes& r) { return r.size() < 2 ? Bytes{} : Bytes(r.begin(), r.end() - 2); }

Bytes CardBench::challenge() {
    Bytes r = send(hex("0084000008"));
    EXPECT_EQ(swOf(r), 0x9000);
    return dataOf(r);
}

Bytes CardBench::buildProtected(uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data, const Bytes& key, bool encrypt,
                                const Bytes& challenge) {
    Bytes field = encrypt ? hostEncrypt(data, key) : data;
    Bytes apdu = {0x84, ins, p1, p2, static_cast<uint8_t>(field.size() + 4)};
    apdu.insert(apdu.end(), field.begin(), field.end());
    Bytes mac = hostMac(key, challenge, apdu);
    apdu.insert(apdu.end(), mac.begin(), mac.end());
    return apdu;
}

Bytes CardBench::sendProtected(uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data, const Bytes& key, bool encrypt) {
    Bytes c = challenge();
    return send(buildProtected(ins, p1, p2, data, key, encrypt, c));
}

void CardBench::enterPkiApp() {
    Bytes cmd = hex("00A4040010");
    Bytes name = pkiApplicationName();
    cmd.insert(cmd.end(), name.begin(), name.end());
    ASSERT_EQ(sw(cmd), 0x9000);
}

void CardBench::verifyPin(uint8_t ref, const std::string& pin) {
    Bytes cmd = {0x00, 0x20, 0x00, ref, 0x10};
    Bytes d = pinDigest(pin);
    cmd.insert(cmd.end(), d.begin(), d.end());
    ASSERT_EQ(sw(cmd), 0x9000);
}

}  // namespace usbsim::test
