// SPDX-License-Identifier: Apache-2.0
// Key records the card holds and the PIN each command on them needs.
#include <gtest/gtest.h>

#include <functional>

#include "host_commands.h"

namespace usbsim::test {
namespace {

// Checks which key records a personalised card lets the host write, and which PIN the key commands
// need first. One part writes cipher keys against the factory masks in the card's scenario and
// confirms that a refused write left no usable key. The other holds commands as callables
// returning a status word and runs them on one card while its PIN state builds up, so the order of
// verifyUser and verifySo matters.
Bytes cipherKeyRecord(uint8_t type) { return Bytes(type == kKeySsf33 ? 18 : 34, 0x00); }

// Returns the bare status word, so callers can compare refusals and successes directly. Cipher key
// records are found after the PKI application is entered; from the master file the write ends in
// 6A88.
uint16_t writeKey(CardBench& b, uint8_t type, uint8_t kid, const Bytes& record) {
    return swOf(b.sendProtected(0xF4, type, kid, record, maintainKey(), true));
}

// In the two masks, bit n provides the key with id n: 1 << 3 provides id 0x03 and 1 << 16 provides
// id 0x10. The mask 0x1FFFE sets bits 1 to 16, so id 0x11 (17) still lies outside it.
struct KeyRecordCase {
    const char* name;
    uint8_t type;
    uint8_t kid;
    long ssf33Keys, scb2Keys;  // factory settings
    uint16_t sw;
};

const KeyRecordCase kKeyRecordCases[] = {
    {"PersonalisedSsf33", kKeySsf33, 0x0A, 0, 0, 0x9000},
    {"OtherSsf33", kKeySsf33, 0x03, 0, 0, 0x6A88},
    {"AnyScb2", kKeyScb2, 0x01, 0, 0, 0x6A88},
    {"FactorySsf33", kKeySsf33, 0x03, 1 << 3, 0, 0x9000},
    {"FactoryScb2", kKeyScb2, 0x10, 0, 1 << 16, 0x9000},
    {"FactoryBitOfTheOtherCipher", kKeyScb2, 0x03, 1 << 3, 0, 0x6A88},
    {"OutsideTheFactoryRange", kKeySsf33, 0x11, 0x1FFFE, 0, 0x6A88},
};

class KeyRecordTest : public ::testing::TestWithParam<KeyRecordCase> {};

TEST_P(KeyRecordTest, WriteKeyFindsOnlyRecordsTheCardHolds) {
    const auto& c = GetParam();
    CardBench b(personalisedCard({}));
    b.state().scenario.ssf33Keys = c.ssf33Keys;
    b.state().scenario.scb2Keys = c.scb2Keys;
    b.enterPkiApp();
    b.verifyUser();
    EXPECT_EQ(writeKey(b, c.type, c.kid, cipherKeyRecord(c.type)), c.sw);
    // A write that found nothing leaves nothing behind for the cipher either.
    if (c.sw != 0x9000) {
        // The instruction depends on the cipher, and P1 packs the key id as 4 * kid + 1: id 0x03
        // gives 0x0D and id 0x11 gives 0x45. P2 is 1 for the single 16-byte block.
        const uint8_t ins = c.type == kKeySsf33 ? 0x40 : 0x42;
        Bytes header = {0x00, ins, static_cast<uint8_t>(4 * c.kid + 1), 0x01};
        EXPECT_EQ(b.sw(cmd(toHex(header), Bytes(16, 0x00))), 0x6A88);
    }
}

INSTANTIATE_TEST_SUITE_P(Records, KeyRecordTest, ::testing::ValuesIn(kKeyRecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyRecords, FactoryRecordsLiveInThePkiApplicationOnly) {
    CardBench b(personalisedCard({}));
    b.state().scenario.ssf33Keys = 1 << 3;
    // The master file is current after power-up: it has no maintenance key either.
    EXPECT_EQ(writeKey(b, kKeySsf33, 0x03, cipherKeyRecord(kKeySsf33)), 0x6A88);
}

enum class Needs { kNothing, kUser, kSo };

struct AccessCase {
    const char* name;
    Needs needs;
    std::function<uint16_t(CardBench&)> run;
};

Bytes pinRecord(const std::string& pin) {
    Bytes r = {0x33, 0x00};
    Bytes d = pinDigest(pin);
    r.insert(r.end(), d.begin(), d.end());
    return r;
}

// 512-bit private exponent record: 00 00 45 03 01 00 01 44 82 00 40 d.
Bytes smallPrivateRecord() {
    Bytes r = hex("0000450301000144820040");
    r.resize(r.size() + 64, 0x5A);
    return r;
}

// Eleven header bytes, the last two (00 40) giving the length 64, then 64 filler bytes: 75 in all.
// The header has 4E where the private record has 44.
Bytes smallPublicRecord() {
    Bytes r =
        hex("0000450301000"
            "14E820040");
    r.resize(r.size() + 64, 0xA5);
    return r;
}

const AccessCase kAccessCases[] = {
    {"WriteUserPinRecord", Needs::kSo, [](CardBench& b) { return writeKey(b, kKeyPin, 0x00, pinRecord("4321")); }},
    {"WriteSsf33Key", Needs::kUser,
     [](CardBench& b) { return writeKey(b, kKeySsf33, 0x0A, cipherKeyRecord(kKeySsf33)); }},
    {"WriteRsaPrivateKey", Needs::kUser,
     [](CardBench& b) { return writeKey(b, kKeyRsaPrivate, 0x01, smallPrivateRecord()); }},
    {"WriteRsaPublicKey", Needs::kNothing,
     [](CardBench& b) { return writeKey(b, kKeyRsaPublic, 0x01, smallPublicRecord()); }},
    {"GenerateKeyPair", Needs::kUser,
     [](CardBench& b) {
         // This preparing command has to succeed even without a PIN. If it fails, the case returns
         // 0, which equals neither 0x6982 nor 0x9000, so the failure cannot pass for a refusal of
         // the command under test.
         if (b.sw(hex("002201B804830201"
                      "2A")) != 0x9000)
             return uint16_t{0};
         return b.sw(hex("00460000020200"));
     }},
    {"SetPrivateComponent", Needs::kUser,
     [](CardBench& b) {
         if (b.sw(hex("002201B804840201"
                      "22")) != 0x9000)
             return uint16_t{0};
         return b.sw(cmd("00460100", Bytes(64, 0x33)));
     }},
    {"SetPublicExponent", Needs::kNothing,
     [](CardBench& b) {
         if (b.sw(hex("002201B804830201"
                      "2A")) != 0x9000)
             return uint16_t{0};
         return b.sw(cmd("00460D00", hex("010001")));
     }},
};

class AccessTest : public ::testing::TestWithParam<AccessCase> {
protected:
    void SetUp() override { bench.enterPkiApp(); }
    CardBench bench{personalisedCard({})};
};

// One card goes through three stages and its PIN state carries over: no PIN, then the other role's
// PIN, then the right one as well. The second refusal shows that one role's PIN does not stand in
// for the other's.
TEST_P(AccessTest, RefusedUntilTheRightPinIsVerified) {
    const auto& c = GetParam();
    if (c.needs == Needs::kNothing) {
        EXPECT_EQ(c.run(bench), 0x9000);
        return;
    }
    EXPECT_EQ(c.run(bench), 0x6982) << "no PIN";
    if (c.needs == Needs::kSo) {
        bench.verifyUser();
    } else {
        bench.verifySo();
    }
    EXPECT_EQ(c.run(bench), 0x6982) << "the other PIN";
    if (c.needs == Needs::kSo) {
        bench.verifySo();
    } else {
        bench.verifyUser();
    }
    EXPECT_EQ(c.run(bench), 0x9000) << "the right PIN";
}

// No PIN is verified here, so success, even for the command marked kSo, can come from the
// openAccess setting alone.
TEST_P(AccessTest, OpenAccessLiftsThePinConditions) {
    bench.state().scenario.openAccess = 1;
    EXPECT_EQ(GetParam().run(bench), 0x9000);
}

INSTANTIATE_TEST_SUITE_P(Commands, AccessTest, ::testing::ValuesIn(kAccessCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usbsim::test
