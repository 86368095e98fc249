// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <numeric>

#include "data/hex_dump.h"
#include "data/object_attributes.h"
#include "data/object_groups.h"
#include "support/test_certificates.h"

namespace {

// Checks the panel's logic without a window or a token: hex dump layout, the key that groups
// objects, the buttons a selection enables, and the attribute lists and key descriptions. Most
// expectations sit in tables of literal cases. This helper supplies dump input as consecutive byte
// values, so a length of 16 from 'A' gives the letters A to P.
std::vector<unsigned char> Counting(std::size_t length, unsigned char first) {
  std::vector<unsigned char> bytes(length);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// A lineSize of 0 asks for a single line with no line break at its end. The name becomes part of
// the test's name, so it must be unique and hold only letters, digits or underscores.
struct DumpCase {
  const char* name;
  std::vector<unsigned char> bytes;
  std::size_t groupSize;
  std::size_t lineSize;
  std::string dump;
};

class HexDump : public testing::TestWithParam<DumpCase> {};

TEST_P(HexDump, FormatsLines) {
  const DumpCase& c = GetParam();
  EXPECT_EQ(FormatHexDump(c.bytes.size(), c.bytes.data(), c.groupSize, c.lineSize), c.dump);
}

const std::string kFull16 = "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   |  ABCDEFGHIJKLMNOP\r\n";

// A short last line is padded so that the text column stays aligned. With 16 single bytes the hex
// part is 16 times 3, or 48 characters: one byte takes 2 plus 46 spaces, four bytes take 12 plus
// 36. With groups of two and four bytes a line it is 10, so "65" gets 8 spaces. The unbroken line
// has no padding. A space prints as itself, while 00, 7F, 80 and FF become dots.
INSTANTIATE_TEST_SUITE_P(
    Dumps, HexDump,
    testing::Values(DumpCase{"Empty", {}, 1, 16, ""},
                    DumpCase{"OneByte", {0x01}, 1, 16, "01" + std::string(46, ' ') + "  |  .\r\n"},
                    DumpCase{"FullLine", Counting(16, 'A'), 1, 16, kFull16},
                    DumpCase{"SeventeenBytes", Counting(17, 'A'), 1, 16,
                             kFull16 + "51" + std::string(46, ' ') + "  |  Q\r\n"},
                    DumpCase{"TwentyBytes", Counting(20, 'A'), 1, 16,
                             kFull16 + "51 52 53 54 " + std::string(36, ' ') + "  |  QRST\r\n"},
                    DumpCase{"UnprintableBytes",
                             {0x00, 0x7F, 0x80, 0xFF, 0x20},
                             1,
                             16,
                             "00 7F 80 FF 20 " + std::string(33, ' ') + "  |  .... \r\n"},
                    DumpCase{"GroupsOfTwo", Counting(5, 'a'), 2, 4,
                             "6162 6364 " + std::string("  |  abcd\r\n") + "65" + std::string(8, ' ') + "  |  e\r\n"},
                    DumpCase{"OneLineWithoutBreaks", Counting(5, 'a'), 2, 0, "6162 6364 65  |  abcde"}),
    [](const testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

// Two ids that differ only after the first zero byte, or only past byte 259, fall into the same
// group.
TEST(GroupKey, ComparesUpToTheFirstZeroByteAndAtMost259Bytes) {
  EXPECT_EQ(tokra::GroupKey({}), "");
  EXPECT_EQ(tokra::GroupKey({'a', 'b'}), "ab");
  EXPECT_EQ(tokra::GroupKey({'a', 0, 'x'}), tokra::GroupKey({'a', 0, 'y'}));
  EXPECT_EQ(tokra::GroupKey({0, 'x'}), tokra::GroupKey({}));  // joins the data objects' group
  std::vector<CK_BYTE> longId(300, 'k');
  std::vector<CK_BYTE> otherTail = longId;
  // Index 280 lies beyond the 259 bytes that count, so this change leaves the key the same.
  otherTail[280] = 'z';
  EXPECT_EQ(tokra::GroupKey(longId).size(), 259u);
  EXPECT_EQ(tokra::GroupKey(longId), tokra::GroupKey(otherTail));
  // Index 258 is the last byte that counts, so this change must give another key.
  otherTail[258] = 'z';
  EXPECT_NE(tokra::GroupKey(longId), tokra::GroupKey(otherTail));
}

TEST(SelectionButtons, FollowTheSelectedItem) {
  struct Case {
    SelectedItem selected;
    bool loggedIn;
    CK_OBJECT_CLASS objectClass;
    bool exportEnabled, view, remove;
  };
  // Removing needs a login and a selected group or object. Viewing needs a single object but no
  // login. Export is on for the certificate, logged in or not, and off for the private key and the
  // data object. With nothing selected, the class passed in has no effect.
  const Case cases[] = {
      {SelectedItem::kNone, true, CKO_CERTIFICATE, false, false, false},
      {SelectedItem::kGroup, true, CKO_CERTIFICATE, false, false, true},
      {SelectedItem::kGroup, false, CKO_CERTIFICATE, false, false, false},
      {SelectedItem::kObject, true, CKO_CERTIFICATE, true, true, true},
      {SelectedItem::kObject, false, CKO_CERTIFICATE, true, true, false},
      {SelectedItem::kObject, true, CKO_PRIVATE_KEY, false, true, true},
      {SelectedItem::kObject, false, CKO_DATA, false, true, false},
  };
  for (const Case& c : cases) {
    const SelectionButtons buttons = tokra::ButtonsForSelection(c.selected, c.loggedIn, c.objectClass);
    EXPECT_EQ(buttons.exportEnabled, c.exportEnabled);
    EXPECT_EQ(buttons.view, c.view);
    EXPECT_EQ(buttons.remove, c.remove);
  }
}

TEST(ObjectAttributes, ListSizesAndTitlesByClass) {
  // These sizes are fixed on purpose: adding or dropping an attribute means changing the number
  // here as well.
  EXPECT_EQ(tokra::AttributesOf(CKO_DATA).size(), 7u);
  EXPECT_EQ(tokra::AttributesOf(CKO_CERTIFICATE).size(), 12u);
  EXPECT_EQ(tokra::AttributesOf(CKO_PUBLIC_KEY).size(), 17u);
  EXPECT_EQ(tokra::AttributesOf(CKO_PRIVATE_KEY).size(), 20u);
  // A class without a list yields an empty one, and its title falls back to the general text
  // checked below.
  EXPECT_TRUE(tokra::AttributesOf(CKO_SECRET_KEY).empty());
  EXPECT_EQ(tokra::AttributesOf(CKO_CERTIFICATE).back().type, 0x80544B52u);
  EXPECT_STREQ(tokra::ViewTitle(CKO_PUBLIC_KEY), "Public Key");
  EXPECT_STREQ(tokra::ViewTitle(CKO_SECRET_KEY), "Another Data");
}

TEST(ObjectAttributes, PublicKeyDescriptionOfCertificates) {
  const testcert::NameEntry name{NID_commonName, V_ASN1_UTF8STRING, "Key"};
  const auto rsa = testcert::MakeCertificate({name}, {name}, testcert::Rsa2048Key());
  const auto ec = testcert::MakeCertificate({name}, {name}, testcert::EcKey());
  EXPECT_EQ(tokra::PublicKeyDescription(testcert::DerOf(rsa.get())), "RSA (2048 bits)");
  // A key that is not RSA and bytes that are no certificate give the same text, whose odd capital
  // is part of the comparison.
  EXPECT_EQ(tokra::PublicKeyDescription(testcert::DerOf(ec.get())), "UnKnown");
  EXPECT_EQ(tokra::PublicKeyDescription({0x30, 0x03, 0x02}), "UnKnown");
}

}  // namespace
