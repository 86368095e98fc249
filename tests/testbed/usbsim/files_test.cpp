// SPDX-License-Identifier: Apache-2.0
// File selection, reading and writing, and building the card layout from a blank card.
#include <gtest/gtest.h>

#include "card/file_system.h"
#include "host_commands.h"

namespace usbsim::test {
namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { bench.enterPkiApp(); }
    CardBench bench{personalisedCard({})};
};

TEST_F(FilesTest, SelectAnswersWithTheSizeLast) {
    struct Case {
        const char* fid;
        const char* size;
    };
    // A001 and A002 hold 0x1000 = 4096 bytes, A003 0x20 = 32. Just the last two bytes of the
    // answer are compared, high byte first, so what precedes the size is left open.
    for (const Case& c : {Case{"A001", "1000"}, Case{"A002", "1000"}, Case{"A003", "0020"}, Case{"FFFD", "09BD"}}) {
        Bytes r = bench.send(hex(std::string("00A4000002") + c.fid));
        ASSERT_EQ(swOf(r), 0x9000) << c.fid;
        Bytes d = dataOf(r);
        ASSERT_GE(d.size(), 2u);
        EXPECT_EQ(toHex(Bytes(d.end() - 2, d.end())), c.size) << c.fid;
    }
    EXPECT_EQ(bench.sw(hex("00A4000002A009")), 0x6A82);
}

TEST_F(FilesTest, ReadAndUpdateAtOffsets) {
    ASSERT_EQ(bench.sw(hex("00A4000002A001")), 0x9000);
    Bytes update = hex("00D60FF004");
    update.insert(update.end(), {1, 2, 3, 4});
    EXPECT_EQ(bench.sw(update), 0x9000);
    // Starts two bytes before the written range: 0x0FEE to 0x0FF5 covers 0x0FF0 to 0x0FF3 plus two
    // untouched bytes on either side.
    Bytes r = bench.send(hex("00B00FEE08"));
    EXPECT_EQ(swOf(r), 0x9000);
    EXPECT_EQ(toHex(dataOf(r)), "0000010203040000");
}

TEST_F(FilesTest, ReadingPastTheEndIsRefused) {
    ASSERT_EQ(bench.sw(hex("00A4000002A003")), 0x9000);
    // A read that starts inside the file is shortened and marked 6282, while one that starts at
    // the end, offset 0x20, gets 6B00 and no warning.
    Bytes r = bench.send(hex("00B0001820"));  // 32-byte file, 8 left
    EXPECT_EQ(swOf(r), 0x6282);
    EXPECT_EQ(dataOf(r).size(), 8u);
    EXPECT_EQ(bench.sw(hex("00B0002001")), 0x6B00);
    // Offset 0x1F plus two bytes reaches 33 in a 32-byte file, and the write is refused instead of
    // cut short.
    EXPECT_EQ(bench.sw(hex("00D6001F020102")), 0x6B00);
}

TEST_F(FilesTest, LabelIsStoredZeroPadded) {
    ASSERT_EQ(bench.sw(hex("00A4000002A003")), 0x9000);
    Bytes r = bench.send(hex("00B0000020"));
    ASSERT_EQ(swOf(r), 0x9000);
    Bytes expected = {'T', 'o', 'k', 'r', 'a', '9', '0', '0', '0'};
    expected.resize(32, 0);
    EXPECT_EQ(dataOf(r), expected);
}

TEST_F(FilesTest, OffsetsStopWhereShortFileIdentifiersBegin) {
    ASSERT_EQ(bench.sw(hex("00A4000002A001")), 0x9000);
    // Bit 8 of P1 names a short file identifier, which no file here has.
    EXPECT_EQ(bench.sw(hex("00B0800001")), 0x6A82);
    EXPECT_EQ(bench.sw(hex("00D6810001AA")), 0x6A82);
    EXPECT_EQ(bench.sw(hex("00B0C00001")), 0x6A86);  // bits 7-6 must then be zero
    EXPECT_EQ(bench.sw(hex("00B00FFF01")), 0x9000);  // the last byte of the 4096-byte area
}

TEST_F(FilesTest, ReadWithoutSelectedFileIsRefused) { EXPECT_EQ(bench.sw(hex("00B0000010")), 0x6986); }

TEST(BlankCard, HasNoFiles) {
    CardBench b(blankCard({}));
    EXPECT_EQ(b.sw(hex("00A4040010A0000000038698070300000000000000")), 0x6A82);
    EXPECT_EQ(b.sw(hex("00A40000023F00")), 0x6A82);
    EXPECT_EQ(b.sw(hex("80EA000008")), 0x9000);
}

TEST(BlankCard, DeletingTheMasterFileErasesEverything) {
    CardBench b(personalisedCard({}));
    EXPECT_EQ(swOf(b.sendProtected(0xEE, 0x00, 0x00, hex("3F00"), tcKey())), 0x9000);
    EXPECT_TRUE(b.state().files.empty());
    EXPECT_TRUE(b.state().keys.empty());
    // sendProtected draws a new challenge, so this is a properly MACed command again, and 6A82
    // reports the missing file.
    EXPECT_EQ(swOf(b.sendProtected(0xEE, 0x00, 0x00, hex("3F00"), tcKey())), 0x6A82);
}

// The commands a host sends to initialise a blank card build the factory layout.
TEST(BlankCard, InitialisationCommandsBuildTheFactoryLayout) {
    const Personalisation p;
    CardBench b(blankCard(p));
    const std::string init = toHex(initKey());
    const std::string tens = toHex(Bytes(10, 0x10));
    auto mac = [&](uint8_t ins, uint8_t p1, uint8_t p2, const std::string& data, const Bytes& key) {
        EXPECT_EQ(swOf(b.sendProtected(ins, p1, p2, hex(data), key)), 0x9000) << data;
    };
    Bytes atr = answerToReset(b.state().scenario);
    mac(0xE0, 0x00, 0x00, "3F0004100050C0C010" + toHex(masterFileName()) + init, tcKey());
    mac(0xE0, 0x02, 0x00, "2F0100" + toHex({static_cast<uint8_t>(atr.size() - 2)}) + "008000C0C010101010101010100000",
        initKey());
    Bytes write = {0x00, 0xD6, 0x00, 0x00, static_cast<uint8_t>(atr.size() - 2)};
    write.insert(write.end(), atr.begin() + 2, atr.end());
    ASSERT_EQ(b.sw(write), 0x9000);
    mac(0xE0, 0x01, 0x00, "20010601253AC0C010" + toHex(pkiApplicationName()) + init, initKey());
    mac(0xE0, 0x02, 0x00, "FFFD09BD158000" + tens + "0000", initKey());
    for (int k = 1; k <= 9; ++k) {
        mac(0xF0, 0x00, static_cast<uint8_t>(k),
            "040A2234043440000045040100010"
            "0E9820400",
            initKey());
        mac(0xF0, 0x00, static_cast<uint8_t>(k), "010A2A1004104000004504010001004E820100", initKey());
    }
    mac(0xF0, 0x00, 0x00,
        "00108310"
        "10C0010000" +
            toHex(maintainKey()),
        initKey());
    mac(0xF0, 0x00, 0x0A, "001030101034010000" + std::string(32, '0'), initKey());
    mac(0xF0, 0x00, 0x00,
        "00108B1004380133"
        "00" +
            toHex(pinDigest(p.userPin)),
        initKey());
    mac(0xF0, 0x00, 0x01,
        "00108B100"
        "8C00155"
        "00" +
            toHex(pinDigest(p.soPin)),
        initKey());
    mac(0xE0, 0x02, 0x00, "A0030020008000" + tens + "0000", initKey());
    Bytes label = {0x00, 0xD6, 0x00, 0x00, 0x20};
    Bytes text(p.label.begin(), p.label.end());
    text.resize(32, 0);
    label.insert(label.end(), text.begin(), text.end());
    ASSERT_EQ(b.sw(label), 0x9000);
    mac(0xE0, 0x02, 0x00, "A0011000008000" + tens + "0000", initKey());
    mac(0xE0, 0x02, 0x00, "A0021000008000343410101010101010100000", initKey());

    CardState factory = personalisedCard(p);
    ASSERT_EQ(b.state().files.size(), factory.files.size());
    for (size_t i = 0; i < factory.files.size(); ++i) {
        EXPECT_EQ(b.state().files[i].fid, factory.files[i].fid);
        EXPECT_EQ(b.state().files[i].control, factory.files[i].control);
        EXPECT_EQ(b.state().files[i].content, factory.files[i].content);
        EXPECT_EQ(b.state().files[i].key, factory.files[i].key);
    }
    ASSERT_EQ(b.state().keys.size(), factory.keys.size());
    for (size_t i = 0; i < factory.keys.size(); ++i) {
        EXPECT_EQ(b.state().keys[i].header, factory.keys[i].header);
        EXPECT_EQ(b.state().keys[i].value, factory.keys[i].value);
        EXPECT_EQ(b.state().keys[i].counter, factory.keys[i].counter);
    }
}

TEST(BlankCard, CreatingTwiceIsRefused) {
    CardBench b(personalisedCard({}));
    b.enterPkiApp();
    EXPECT_EQ(
        swOf(b.sendProtected(0xE0, 0x02, 0x00, hex("A0011000008000" + toHex(Bytes(10, 0x10)) + "0000"), initKey())),
        0x6A89);
    EXPECT_EQ(swOf(b.sendProtected(0xF0, 0x00, 0x01, hex("010A2A1004104000004504010001004E820100"), initKey())),
              0x6A89);
}

}  // namespace
}  // namespace usbsim::test
