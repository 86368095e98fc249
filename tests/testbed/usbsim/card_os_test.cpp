// SPDX-License-Identifier: Apache-2.0
// Response splitting, block ciphers, identity data and the answers to bad commands.
#include <gtest/gtest.h>

#include "card/block_cipher.h"
#include "host_commands.h"

namespace usbsim::test {
namespace {

// Sends raw APDUs to a personalised card that has entered the PKI application and checks data and
// status words. Scenario fields are changed on the live card between commands, which lets one test
// compare a feature switched on and off. Response splitting depends on command order: a long
// answer stays pending for GET RESPONSE until it is fetched or another command drops it. The
// cipher tests address a key through P1 and give the number of blocks in P2.
class CardOsTest : public ::testing::Test {
protected:
    void SetUp() override { bench.enterPkiApp(); }
    CardBench bench{personalisedCard({})};
};

TEST_F(CardOsTest, LongResponsesComeThroughGetResponse) {
    bench.state().scenario.splitSize = 16;
    ASSERT_EQ(bench.sw(hex("00A4000002A003")), 0x9000);  // 7 bytes: not split
    Bytes r = bench.send(hex("00B0000020"));
    // The low byte of 61xx counts what is still waiting: 16 of the 32 bytes came with this answer
    // and 0x10 remain. Fetching 8 leaves 6108, and fetching the last 8 ends with 9000.
    EXPECT_EQ(swOf(r), 0x6110);
    EXPECT_EQ(toHex(dataOf(r)), "546F6B72613930303000000000000000");
    r = bench.send(hex("00C0000008"));
    EXPECT_EQ(swOf(r), 0x6108);
    EXPECT_EQ(dataOf(r), Bytes(8, 0));
    r = bench.send(hex("00C0000008"));
    EXPECT_EQ(swOf(r), 0x9000);
    EXPECT_EQ(bench.sw(hex("00C0000008")), 0x6985);  // nothing left
}

TEST_F(CardOsTest, GetResponseAskingTooMuchGetsTheExactCount) {
    bench.state().scenario.splitSize = 16;
    ASSERT_EQ(bench.sw(hex("00A4000002A003")), 0x9000);
    ASSERT_EQ(bench.sw(hex("00B0000020")), 0x6110);
    // Asking for 17 bytes when 16 are waiting returns 6C and the right count, without data. The
    // pending bytes survive, so the host can repeat the command with the exact length.
    EXPECT_EQ(toHex(bench.send(hex("00C0000011"))), "6C10");
    EXPECT_EQ(toHex(bench.send(hex("00C0000000"))), "6C10");  // Le 00 asks for 256
    Bytes r = bench.send(hex("00C0000010"));                  // nothing was lost
    EXPECT_EQ(swOf(r), 0x9000);
    EXPECT_EQ(dataOf(r).size(), 16u);
}

TEST_F(CardOsTest, BareMoreDataLeavesEverythingToGetResponse) {
    bench.state().scenario.splitSize = 16;
    bench.state().scenario.bareMoreData = 1;
    ASSERT_EQ(bench.sw(hex("00A4000002A003")), 0x9000);  // 7 bytes: not split
    // No data comes with the status word, and 0x20 counts all 32 bytes. One GET RESPONSE then
    // fetches the lot, although splitSize is 16.
    EXPECT_EQ(toHex(bench.send(hex("00B0000020"))), "6120");
    Bytes r = bench.send(hex("00C0000020"));
    EXPECT_EQ(swOf(r), 0x9000);
    EXPECT_EQ(toHex(dataOf(r)).substr(0, 18), "546F6B726139303030");  // "Tokra9000"
}

TEST_F(CardOsTest, AnotherCommandDropsThePendingResponse) {
    bench.state().scenario.splitSize = 16;
    ASSERT_EQ(bench.sw(hex("00A4000002A003")), 0x9000);
    EXPECT_EQ(bench.sw(hex("00B0000020")), 0x6110);
    // This eight-byte answer fits within splitSize and leaves nothing pending of its own, so the
    // 6985 below shows that the earlier 16 bytes are gone.
    EXPECT_EQ(bench.sw(hex("80EA000008")), 0x9000);
    EXPECT_EQ(bench.sw(hex("00C0000010")), 0x6985);
}

TEST_F(CardOsTest, Sw6100ForeverAnswersEverythingSo) {
    bench.state().scenario.sw6100Forever = 1;
    for (const char* c : {"80EA000008", "00C0000080", "00C0000000"}) EXPECT_EQ(toHex(bench.send(hex(c))), "6100");
}

TEST_F(CardOsTest, Ssf33AndScb2UseTheirStandIns) {
    const Bytes ssf33Key = Bytes(16, 0x00);  // slot 0x0A as personalised
    Bytes data(48);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    // P1 is 4 * slot + 1 to encrypt and 4 * slot + 2 to decrypt, so slot 10 gives 0x29 here and
    // 0x2A below. P2 is 48 / 16 = 3 blocks.
    Bytes r = bench.send(cmd("00402903", data));  // 4 * 10 + 1, three blocks
    ASSERT_EQ(swOf(r), 0x9000);
    EXPECT_EQ(dataOf(r), standInCipher(BlockAlgorithm::kSsf33, ssf33Key, data, true));
    r = bench.send(cmd("00402A03", dataOf(r)));
    EXPECT_EQ(dataOf(r), data);

    Bytes scb2Key(32);
    for (size_t i = 0; i < 32; ++i) scb2Key[i] = static_cast<uint8_t>(i);
    // A key record has two bytes ahead of the key, so the 32 key bytes start at offset 2 and the
    // record is 34 long.
    Bytes record(2 + scb2Key.size(), 0x00);
    std::copy(scb2Key.begin(), scb2Key.end(), record.begin() + 2);
    bench.state().scenario.scb2Keys = 1 << 0x10;  // a factory-personalised SCB2 record
    // Writing a cipher key needs the user PIN; without it the card would refuse the record before
    // the cipher could be checked.
    bench.verifyUser();
    ASSERT_EQ(swOf(bench.sendProtected(0xF4, 0x31, 0x10, record, maintainKey(), true)), 0x9000);
    r = bench.send(cmd("00424101", hex("00112233445566778899AABBCCDDEEFF")));  // 4 * 16 + 1
    ASSERT_EQ(swOf(r), 0x9000);
    // FIPS-197 C.3: AES-256 of this block under this key.
    EXPECT_EQ(toHex(dataOf(r)), "8EA2B7CA516745BFEAFC49904B496089");
}

TEST_F(CardOsTest, CipherChecksBlocksKeyAndChunkSize) {
    EXPECT_EQ(bench.sw(cmd("00402901", Bytes(20, 0))), 0x6700);  // not whole blocks
    EXPECT_EQ(bench.sw(cmd("00402902", Bytes(16, 0))), 0x6A86);  // P2 disagrees with Lc
    EXPECT_EQ(bench.sw(cmd("00400501", Bytes(16, 0))), 0x6A88);  // key 1 not written
    // 240 bytes are 15 blocks, hence P2 0x0F. The same command fails once cosVersion is 0x14,
    // where the six blocks of the 96-byte limit still pass.
    EXPECT_EQ(bench.sw(cmd("0040290F", Bytes(240, 0))), 0x9000);
    bench.state().scenario.cosVersion = 0x14;  // older cards take 96 bytes at most
    EXPECT_EQ(bench.sw(cmd("0040290F", Bytes(240, 0))), 0x6700);
    EXPECT_EQ(bench.sw(cmd("00402906", Bytes(96, 0))), 0x9000);
}

TEST_F(CardOsTest, SelfTestsAndMissingAlgorithms) {
    // With P1 and P2 zero the command is a self-test that answers one byte, 00, before 9000. A
    // missing algorithm answers 9090 with no data, and encryption with a key that is present gets
    // the same status.
    EXPECT_EQ(toHex(bench.send(hex("0040000001"))), "009000");
    EXPECT_EQ(toHex(bench.send(hex("0042000001"))), "009000");
    bench.state().scenario.ssf33 = 0;
    bench.state().scenario.scb2 = 0;
    EXPECT_EQ(toHex(bench.send(hex("0040000001"))), "9090");
    EXPECT_EQ(toHex(bench.send(hex("0042000001"))), "9090");
    EXPECT_EQ(bench.sw(cmd("00402901", Bytes(16, 0))), 0x9090);
}

TEST_F(CardOsTest, OemIdReadWriteAndOldCards) {
    EXPECT_EQ(toHex(bench.send(hex("80FC020004"))), "FFFFFFFF9000");
    ASSERT_EQ(swOf(bench.sendProtected(0xEC, 0x02, 0x00, hex("11223344"), tcKey())), 0x9000);
    EXPECT_EQ(toHex(bench.send(hex("80FC020004"))), "112233449000");
    // Switching oemId off makes both the read and the protected write answer 6D00, as for an
    // unknown instruction, while the same instruction with other parameters goes on working.
    bench.state().scenario.oemId = 0;
    EXPECT_EQ(toHex(bench.send(hex("80FC020004"))), "6D00");
    EXPECT_EQ(swOf(bench.sendProtected(0xEC, 0x02, 0x00, hex("55667788"), tcKey())), 0x6D00);
    EXPECT_EQ(bench.sw(hex("80FC040001")), 0x9000);  // PIN counters share the instruction
}

TEST_F(CardOsTest, SerialAndChallenge) {
    CardBench fixed(personalisedCard({.serial = hex("0102030405060708")}));
    EXPECT_EQ(toHex(fixed.send(hex("80EA000008"))), "01020304050607089000");
    // Two challenges in a row must differ, or a protected command recorded under one could be sent
    // again under the next. They are eight bytes long, and asking for nine gets 6700.
    Bytes a = bench.challenge(), b = bench.challenge();
    EXPECT_EQ(a.size(), 8u);
    EXPECT_NE(a, b);
    EXPECT_EQ(bench.sw(hex("0084000009")), 0x6700);
}

TEST_F(CardOsTest, BadCommandsGetIsoStatusWords) {
    struct Case {
        const char* apdu;
        uint16_t sw;
    };
    // The cases fail in different parts of the command: a lone byte instead of a header, Lc 3 with
    // two data bytes, then an unknown instruction, class and P1.
    const Case cases[] = {
        {"00", 0x6700},         {"00A4000003A001", 0x6700},  // Lc disagrees with the data
        {"00FF000000", 0x6D00}, {"80A4000002A001", 0x6E00}, {"00A4080002A001", 0x6A86},
    };
    for (const auto& c : cases) EXPECT_EQ(bench.sw(hex(c.apdu)), c.sw) << c.apdu;
    // A challenge is outstanding when the next command arrives, so its 6700 comes from the length
    // and not from a missing challenge.
    bench.challenge();
    EXPECT_EQ(bench.sw(hex("84EE0000023F00")), 0x6700);  // too short to hold a MAC
}

}  // namespace
}  // namespace usbsim::test
