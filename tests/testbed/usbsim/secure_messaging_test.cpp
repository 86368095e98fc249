// SPDX-License-Identifier: Apache-2.0
// Protected commands: a MAC under the right key is accepted, anything else refused.
#include <gtest/gtest.h>

#include "card/block_cipher.h"
#include "card/secure_messaging.h"
#include "host_commands.h"

namespace usbsim::test {
namespace {

struct ProtectedCase {
    const char* name;
    bool blank;     // start from a blank card
    bool enterApp;  // select the PKI application first
    uint8_t ins, p1, p2;
    const char* data;
    Bytes (*key)();
    bool encrypt;
};

const ProtectedCase kCases[] = {
    {"SetOemIdUnderTc", false, false, 0xEC, 0x02, 0x00, "01020304", tcKey, false},
    {"DeleteMfUnderTc", false, false, 0xEE, 0x00, 0x00, "3F00", tcKey, false},
    {"CreateMfUnderTc", true, false, 0xE0, 0x00, 0x00,
     "3F0004100050C0C010"
     "315041592E5359532E44444630310000"
     "A0B1C2D3E4F5061728394A5B6C7D8E9F",
     tcKey, false},
    {"CreateEfInMfUnderInitKey", false, false, 0xE0, 0x02, 0x00, "2F02000F008000C0C010101010101010100000", initKey,
     false},
    {"CreateEfInAppUnderInitKey", false, true, 0xE0, 0x02, 0x00, "A0040020008000101010101010101010100000", initKey,
     false},
    {"AppendKeyUnderInitKey", false, true, 0xF0, 0x00, 0x0B, "00103010103401000000112233445566778899AABBCCDDEEFF",
     initKey, false},
    {"WriteSsf33KeyUnderMaintain", false, true, 0xF4, 0x30, 0x0A, "0000000102030405060708090A0B0C0D0E0F", maintainKey,
     true},
};

class ProtectedCommandTest : public ::testing::TestWithParam<ProtectedCase> {
protected:
    // Builds a new card on each call, so a test that calls it in a loop never sees changes left by
    // an earlier command.
    CardBench bench() {
        const auto& c = GetParam();
        CardBench b(c.blank ? blankCard({}) : personalisedCard({}));
        if (c.enterApp) {
            b.enterPkiApp();
            b.verifyUser();  // the SSF33 key record may only be changed after it
        }
        return b;
    }
};

TEST_P(ProtectedCommandTest, AcceptsMacUnderItsKey) {
    const auto& c = GetParam();
    CardBench b = bench();
    EXPECT_EQ(swOf(b.sendProtected(c.ins, c.p1, c.p2, hex(c.data), c.key(), c.encrypt)), 0x9000);
}

TEST_P(ProtectedCommandTest, RefusesMacUnderAnotherKey) {
    const auto& c = GetParam();
    for (Bytes (*other)() : {tcKey, initKey, maintainKey}) {
        Bytes key = other();
        // The comparison is by key bytes, not by function, so a key equal to the right one is
        // skipped instead of being expected to fail.
        if (key == c.key()) continue;
        // A new card per wrong key makes every refusal start from the same state, with its own
        // challenge.
        CardBench b = bench();
        // An encrypted command under the wrong key must also carry its cryptogram under that key.
        EXPECT_EQ(swOf(b.sendProtected(c.ins, c.p1, c.p2, hex(c.data), key, c.encrypt)), 0x6988);
    }
}

TEST_P(ProtectedCommandTest, RefusesTamperedCommand) {
    const auto& c = GetParam();
    CardBench b = bench();
    Bytes apdu = b.buildProtected(c.ins, c.p1, c.p2, hex(c.data), c.key(), c.encrypt, b.challenge());
    // Index 6 is the second byte after the five header bytes. Every row has at least two data
    // bytes, so the flipped bit lies in the data, or in the cryptogram of the encrypted row, and
    // not in the MAC itself.
    apdu[6] ^= 0x01;
    EXPECT_EQ(b.sw(apdu), 0x6988);
}

TEST_P(ProtectedCommandTest, NeedsTheChallengeRightBefore) {
    const auto& c = GetParam();
    CardBench b = bench();
    Bytes challenge = b.challenge();
    Bytes apdu = b.buildProtected(c.ins, c.p1, c.p2, hex(c.data), c.key(), c.encrypt, challenge);
    EXPECT_EQ(b.sw(hex("80EA000008")), 0x9000);  // any command in between spends the challenge
    // The MAC is correct here, so the answer is 6985 for the spent challenge and not the 6988 of a
    // wrong MAC.
    EXPECT_EQ(b.sw(apdu), 0x6985);
}

// Sends identical bytes twice. The DELETE row expects 6985 the second time although its file is
// already gone, so the challenge has to be judged before the command's own conditions.
TEST_P(ProtectedCommandTest, ChallengeServesOnce) {
    const auto& c = GetParam();
    CardBench b = bench();
    Bytes apdu = b.buildProtected(c.ins, c.p1, c.p2, hex(c.data), c.key(), c.encrypt, b.challenge());
    EXPECT_EQ(b.sw(apdu), 0x9000);
    EXPECT_EQ(b.sw(apdu), 0x6985);
}

// The row name becomes the last part of the test name, so it must be unique and hold only
// characters that gtest accepts there.
INSTANTIATE_TEST_SUITE_P(Keys, ProtectedCommandTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteKey, DecryptsToTheExpectedSsf33Key) {
    CardBench b(personalisedCard({}));
    b.enterPkiApp();
    b.verifyUser();
    const Bytes key = hex("000102030405060708090A0B0C0D0E0F");
    Bytes record = hex("0000");
    record.insert(record.end(), key.begin(), key.end());
    ASSERT_EQ(swOf(b.sendProtected(0xF4, 0x30, 0x0A, record, maintainKey(), true)), 0x9000);

    Bytes r =
        b.send(hex("0040"
                   "2901"
                   "10"
                   "00112233445566778899AABBCCDDEEFF"));  // P1 = 4 * 10 + 1
    ASSERT_EQ(swOf(r), 0x9000);
    // FIPS-197 C.1: AES-128 of this block under this key.
    EXPECT_EQ(toHex(dataOf(r)), "69C4E0D86A7B0430D8CDB78070B4C55A");
}

TEST(WriteKey, SendsEighteenBytesAsTwentyFourOfCryptogram) {
    // 18 data bytes + Lc byte -> 24 bytes of cryptogram, P3 = 28, 33 bytes in all.
    CardBench b(personalisedCard({}));
    b.enterPkiApp();
    b.verifyUser();
    Bytes apdu = b.buildProtected(0xF4, 0x30, 0x0A, Bytes(18, 0x00), maintainKey(), true, b.challenge());
    EXPECT_EQ(apdu.size(), 33u);
    // The 24 bytes of cryptogram and the 4-byte MAC make 28; the five header bytes bring the total
    // to 33.
    EXPECT_EQ(apdu[4], 28);
    EXPECT_EQ(b.sw(apdu), 0x9000);
}

TEST(WriteKey, UnknownKeyRecordIsNotFound) {
    CardBench b(personalisedCard({}));
    b.enterPkiApp();
    Bytes record = hex("3300");
    Bytes digest = pinDigest("0000");
    record.insert(record.end(), digest.begin(), digest.end());
    EXPECT_EQ(swOf(b.sendProtected(0xF4, 0x8B, 0x02, record, maintainKey(), true)), 0x6A88);
}

// The same header and data are accepted once the PKI application is entered and the user verified.
// In the master file the key cannot be found, which is reported as 6A88 and not as a wrong MAC.
TEST(WriteKey, WithoutMaintenanceKeyInTheMasterFileIsNotFound) {
    CardBench b(personalisedCard({}));
    EXPECT_EQ(swOf(b.sendProtected(0xF4, 0x30, 0x0A, Bytes(18, 0), maintainKey(), true)), 0x6A88);
}

// Seven data bytes and the length byte fill one block exactly, so no padding is added and eight
// zero bytes follow the cryptogram: 8 + 8 = 16. Changing the last of them must cause a refusal, so
// the receiver checks this tail too.
TEST(EncryptedField, WholeBlocksCarryEightZeroBytes) {
    const Bytes data = hex("01020304050607");  // Lc + 1 = 8
    Bytes field = hostEncrypt(data, maintainKey());
    ASSERT_EQ(field.size(), 16u);
    Unwrapped u = decryptField(field, maintainKey());
    EXPECT_EQ(u.sw, 0x9000);
    EXPECT_EQ(u.field, data);
    field.back() = 0x01;
    EXPECT_EQ(decryptField(field, maintainKey()).sw, 0x6988);
}

// Two data bytes and the length byte are padded to one block of 8. Cutting a byte leaves 7, which
// is no whole block. Adding eight zeros imitates the form for whole blocks, but this plaintext was
// padded and may not carry that tail.
TEST(EncryptedField, BadPaddingOrLengthIsRefused) {
    Bytes field = hostEncrypt(hex("0102"), maintainKey());
    EXPECT_EQ(decryptField(field, maintainKey()).field, hex("0102"));
    EXPECT_EQ(decryptField(Bytes(field.begin(), field.end() - 1), maintainKey()).sw, 0x6988);
    Bytes longer = field;
    longer.resize(field.size() + 8, 0x00);
    EXPECT_EQ(decryptField(longer, maintainKey()).sw, 0x6988);
}

}  // namespace
}  // namespace usbsim::test
