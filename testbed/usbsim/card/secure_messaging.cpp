// SPDX-License-Identifier: Apache-2.0
#include "card/secure_messaging.h"

#include <openssl/crypto.h>
#include <openssl/des.h>

namespace usbsim {
namespace {

// Holds one expanded DES key and wipes it on destruction. Copying is disabled so that no second
// schedule is left behind in memory.
class DesKey {
public:
    explicit DesKey(const uint8_t* key) {
        DES_cblock block;
        std::copy(key, key + 8, block);
        // The unchecked variant takes keys with any parity and also weak ones.
        DES_set_key_unchecked(&block, &schedule_);
        OPENSSL_cleanse(block, sizeof block);
    }
    ~DesKey() { OPENSSL_cleanse(&schedule_, sizeof schedule_); }
    DesKey(const DesKey&) = delete;
    DesKey& operator=(const DesKey&) = delete;

    void crypt(uint8_t* block, int enc) {
        DES_cblock in, out;
        std::copy(block, block + 8, in);
        DES_ecb_encrypt(&in, &out, &schedule_, enc);
        std::copy(out, out + 8, block);
    }

private:
    DES_key_schedule schedule_;
};

// Two-key triple DES, one block.
void tripleDes(const Bytes& key, uint8_t* block, bool encrypt) {
    DesKey k1(key.data());
    DesKey k2(key.data() + 8);
    if (encrypt) {
        k1.crypt(block, DES_ENCRYPT);
        k2.crypt(block, DES_DECRYPT);
        k1.crypt(block, DES_ENCRYPT);
    } else {
        k1.crypt(block, DES_DECRYPT);
        k2.crypt(block, DES_ENCRYPT);
        k1.crypt(block, DES_DECRYPT);
    }
}

}  // namespace

Bytes computeMac(const Bytes& key, const Challenge& iv, const uint8_t* data, size_t len) {
    if (key.size() != 8 && key.size() != 16) return {};
    Bytes padded(data, data + len);
    // The marker is added even to full blocks: 5 bytes grow to 8, and 8 bytes grow to 16.
    padded.push_back(0x80);
    while (padded.size() % 8 != 0) padded.push_back(0x00);

    DesKey k1(key.data());
    uint8_t chain[8];
    std::copy(iv.begin(), iv.end(), chain);
    for (size_t off = 0; off < padded.size(); off += 8) {
        for (int i = 0; i < 8; ++i) chain[i] ^= padded[off + i];
        k1.crypt(chain, DES_ENCRYPT);
    }
    if (key.size() == 16) {
        // Retail MAC: the last block also passes D(K2), E(K1).
        DesKey k2(key.data() + 8);
        k2.crypt(chain, DES_DECRYPT);
        k1.crypt(chain, DES_ENCRYPT);
    }
    return Bytes(chain, chain + 4);
}

Unwrapped unwrapMac(const Command& cmd, const Bytes& key, const Challenge& challenge) {
    if (cmd.le || cmd.data.size() < 4) return {{}, sw::kWrongLength};
    size_t fieldLen = cmd.data.size() - 4;
    Bytes covered = {cmd.cla, cmd.ins, cmd.p1, cmd.p2, cmd.p3};
    covered.insert(covered.end(), cmd.data.begin(), cmd.data.begin() + static_cast<std::ptrdiff_t>(fieldLen));
    Bytes expected = computeMac(key, challenge, covered.data(), covered.size());
    // An unusable key size yields an empty MAC, which must be caught before four bytes are
    // compared.
    if (expected.empty() || CRYPTO_memcmp(expected.data(), cmd.data.data() + fieldLen, 4) != 0) {
        return {{}, sw::kBadSecureMessaging};
    }
    return {Bytes(cmd.data.begin(), cmd.data.begin() + static_cast<std::ptrdiff_t>(fieldLen)), sw::kOk};
}

Unwrapped decryptField(const Bytes& field, const Bytes& key) {
    if (key.size() != 16 || field.empty() || field.size() % 8 != 0) return {{}, sw::kBadSecureMessaging};
    Bytes plain = field;
    for (size_t off = 0; off < plain.size(); off += 8) tripleDes(key, plain.data() + off, false);

    // The first byte is the data length. A length of 18 uses 19 bytes and needs a 24-byte field; a
    // length of 7 uses exactly 8 and needs 16, because one more block follows.
    size_t lc = plain[0];
    size_t used = lc + 1;
    bool wholeBlocks = used % 8 == 0;
    size_t expectedField = wholeBlocks ? used + 8 : (used + 7) / 8 * 8;
    bool good = field.size() == expectedField;
    if (good && wholeBlocks) {
        // The extra block is checked in the field as received, not in its decrypted form, so it
        // must be zero before decryption.
        for (size_t i = used; i < field.size(); ++i) good = good && field[i] == 0;
    } else if (good) {
        good = plain[used] == 0x80;
        for (size_t i = used + 1; i < plain.size(); ++i) good = good && plain[i] == 0;
    }
    Unwrapped out;
    if (good) {
        // The size test above guarantees that the claimed length lies inside the buffer.
        out.field.assign(plain.begin() + 1, plain.begin() + 1 + static_cast<std::ptrdiff_t>(lc));
    } else {
        out.sw = sw::kBadSecureMessaging;
    }
    // The work buffer held the key data in clear, so it is wiped on the good and the bad path
    // alike.
    OPENSSL_cleanse(plain.data(), plain.size());
    return out;
}

}  // namespace usbsim
