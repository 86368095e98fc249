// SPDX-License-Identifier: Apache-2.0
// PIN retry counters through a blocking sequence, change and unblock.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "host_commands.h"

namespace usbsim::test {
namespace {

Bytes verifyCommand(uint8_t ref, const std::string& pin) {
    Bytes c = {0x00, 0x20, 0x00, ref, 0x10};
    Bytes d = pinDigest(pin);
    c.insert(c.end(), d.begin(), d.end());
    return c;
}

// The field holds both digests, the old PIN's first: 2 * 16 = 0x20 bytes.
Bytes changeCommand(uint8_t ref, const std::string& oldPin, const std::string& newPin) {
    Bytes c = {0x00, 0x24, 0x00, ref, 0x20};
    for (const auto& pin : {oldPin, newPin}) {
        Bytes d = pinDigest(pin);
        c.insert(c.end(), d.begin(), d.end());
    }
    return c;
}

// Reads the retry byte: the high digit is the limit and the low digit the tries left, so 0x33
// becomes 0x32 after one wrong PIN. An empty answer gives 0 instead of an index past the end.
uint8_t counter(CardBench& b, uint8_t ref) {
    Bytes r = b.send({0x80, 0xFC, 0x04, ref, 0x01});
    EXPECT_EQ(swOf(r), 0x9000);
    return dataOf(r).empty() ? 0 : dataOf(r)[0];
}

class PinTest : public ::testing::Test {
protected:
    void SetUp() override { bench.enterPkiApp(); }
    CardBench bench{personalisedCard({})};
};

TEST_F(PinTest, UserPinBlocksAfterThreeWrongTries) {
    struct Step {
        const char* pin;
        uint16_t sw;
        uint8_t counterAfter;
    };
    const Step steps[] = {
        {"0000", 0x63C2, 0x32},
        {"1111", 0x63C1, 0x31},
        {"2222", 0x63C0, 0x30},
        {"1234", 0x6983, 0x30},  // blocked: even the right PIN is refused
    };
    EXPECT_EQ(counter(bench, 0), 0x33);
    for (const auto& s : steps) {
        EXPECT_EQ(bench.sw(verifyCommand(0, s.pin)), s.sw) << s.pin;
        EXPECT_EQ(counter(bench, 0), s.counterAfter) << s.pin;
    }
}

TEST_F(PinTest, RightPinRestoresTheTries) {
    // The SO PIN has five tries, so one wrong attempt gives 63C4 and 0x54.
    EXPECT_EQ(bench.sw(verifyCommand(1, "wrong")), 0x63C4);
    EXPECT_EQ(counter(bench, 1), 0x54);
    EXPECT_EQ(bench.sw(verifyCommand(1, "12345678")), 0x9000);
    EXPECT_EQ(counter(bench, 1), 0x55);
}

TEST_F(PinTest, ChangeNeedsTheOldPinAndCountsFailures) {
    EXPECT_EQ(bench.sw(changeCommand(0, "9999", "5678")), 0x63C2);
    // Two tries are left at this point. The right old PIN both sets the new one and brings the
    // counter back to 0x33.
    EXPECT_EQ(bench.sw(changeCommand(0, "1234", "5678")), 0x9000);
    EXPECT_EQ(counter(bench, 0), 0x33);
    // The old PIN now costs a try, which proves that the change was stored.
    EXPECT_EQ(bench.sw(verifyCommand(0, "1234")), 0x63C2);
    EXPECT_EQ(bench.sw(verifyCommand(0, "5678")), 0x9000);
}

TEST_F(PinTest, WriteKeyUnblocksWithAFreshRecord) {
    for (const char* wrong : {"1", "2", "3"}) bench.send(verifyCommand(0, wrong));
    ASSERT_EQ(counter(bench, 0), 0x30);
    bench.verifySo();
    // 0x33 is the new retry byte, so one record resets the counter and replaces the PIN digest
    // together.
    Bytes record = {0x33, 0x00};
    Bytes d = pinDigest("4321");
    record.insert(record.end(), d.begin(), d.end());
    ASSERT_EQ(swOf(bench.sendProtected(0xF4, 0x8B, 0x00, record, maintainKey(), true)), 0x9000);
    EXPECT_EQ(counter(bench, 0), 0x33);
    EXPECT_EQ(bench.sw(verifyCommand(0, "4321")), 0x9000);
}

TEST_F(PinTest, PrivateAreaNeedsTheUserPin) {
    // Selecting the area works without a login; reading and writing are what the PIN guards.
    ASSERT_EQ(bench.sw(hex("00A4000002A002")), 0x9000);
    EXPECT_EQ(bench.sw(hex("00B0000010")), 0x6982);
    EXPECT_EQ(bench.sw(hex("00D6000002ABCD")), 0x6982);
    EXPECT_EQ(bench.sw(verifyCommand(0, "1234")), 0x9000);
    EXPECT_EQ(bench.sw(hex("00D6000002ABCD")), 0x9000);
    EXPECT_EQ(toHex(dataOf(bench.send(hex("00B0000002")))), "ABCD");
    // A failed verification ends the login.
    EXPECT_EQ(bench.sw(verifyCommand(0, "0000")), 0x63C2);
    EXPECT_EQ(bench.sw(hex("00B0000002")), 0x6982);
}

// VERIFY with P1 = FF and no data ends the verified state of one PIN only and
// costs no try; selecting the application again does not end it.
TEST_F(PinTest, VerifyFfEndsTheVerifiedState) {
    EXPECT_EQ(bench.sw(verifyCommand(0, "1234")), 0x9000);
    EXPECT_EQ(bench.sw(verifyCommand(1, "12345678")), 0x9000);
    bench.enterPkiApp();
    ASSERT_EQ(bench.sw(hex("00A4000002A002")), 0x9000);
    EXPECT_EQ(bench.sw(hex("00B0000002")), 0x9000);
    EXPECT_EQ(bench.sw(hex("0020FF01")), 0x9000);
    EXPECT_EQ(bench.sw(hex("00B0000002")), 0x9000);
    EXPECT_EQ(bench.sw(hex("0020FF00")), 0x9000);
    EXPECT_EQ(bench.sw(hex("00B0000002")), 0x6982);
    EXPECT_EQ(bench.sw(hex("0020FF0001AA")), 0x6700);
    EXPECT_EQ(bench.sw(hex("0020FF05")), 0x6A88);
    EXPECT_EQ(counter(bench, 0), 0x33);
}

// VERIFY with P1 = 00 and no data tells whether the PIN stands verified,
// and costs no try.
TEST_F(PinTest, VerifyWithoutDataAsksForTheVerifiedState) {
    struct Step {
        const char* command;  // hex; empty: verify the user PIN wrongly
        uint16_t sw;
    };
    const Step steps[] = {
        {"00200000", 0x63C3}, {"0020000055", 0x6700}, {"", 0x63C2},
        {"00200000", 0x63C2}, {"00200001", 0x63C5},   {"00200005", 0x6A88},
    };
    for (const auto& step : steps) {
        const Bytes command = *step.command ? hex(step.command) : verifyCommand(0, "0000");
        EXPECT_EQ(bench.sw(command), step.sw) << step.command;
    }
    EXPECT_EQ(bench.sw(verifyCommand(0, "1234")), 0x9000);
    EXPECT_EQ(bench.sw(hex("00200000")), 0x9000);
    EXPECT_EQ(counter(bench, 0), 0x33);
    EXPECT_EQ(bench.sw(hex("0020FF00")), 0x9000);
    EXPECT_EQ(bench.sw(hex("00200000")), 0x63C3);
    for (int i = 0; i < 3; ++i) bench.sw(verifyCommand(0, "0000"));
    EXPECT_EQ(bench.sw(hex("00200000")), 0x6983);
}

TEST_F(PinTest, SoPinDoesNotOpenTheUserArea) {
    EXPECT_EQ(bench.sw(verifyCommand(1, "12345678")), 0x9000);
    ASSERT_EQ(bench.sw(hex("00A4000002A002")), 0x9000);
    // The SO login succeeded, so this 6982 comes from the file asking for the user PIN.
    EXPECT_EQ(bench.sw(hex("00B0000010")), 0x6982);
}

TEST(PinOutsideApp, PinsLiveInTheApplication) {
    CardBench b(personalisedCard({}));
    // No application is selected here, so neither the PIN nor its counter is found.
    EXPECT_EQ(b.sw(verifyCommand(0, "1234")), 0x6A88);
    EXPECT_EQ(b.sw(hex("80FC040001")), 0x6A88);
}

TEST(PinDigest, TurnsFfIntoFe) {
    int found = 0;
    // Tries the PINs 0, 1, 2 and so on until a digest contains 0xFF. A 16-byte digest does so in
    // roughly one case out of 16, so 200 are ample.
    for (int i = 0; i < 200 && found == 0; ++i) {
        std::string pin = std::to_string(i);
        unsigned char md[EVP_MAX_MD_SIZE];
        ASSERT_EQ(EVP_Digest(pin.data(), pin.size(), md, nullptr, EVP_md5(), nullptr), 1);
        Bytes expected(md, md + 16);
        for (auto& b : expected) {
            if (b == 0xFF) {
                b = 0xFE;
                ++found;
            }
        }
        EXPECT_EQ(pinDigest(pin), expected) << pin;
    }
    // Without such a digest the loop would pass and leave the replacement untested.
    EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace usbsim::test
