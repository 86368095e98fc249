// SPDX-License-Identifier: Apache-2.0
// Every builder against the card's command vocabulary, written out by hand:
// header, data field and Le of each command the driver sends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/command_builders.h"
#include "virtual_token.h"

using tkr9k_test::Hex;

namespace {

// CLA INS P1 P2 [Lc data] [Le] as one hex text.
std::string Text(const card::CCommand& command) {
  const CUSBTkr9k::APDU& apdu = command.apdu();
  const std::vector<uint8_t> header{apdu.CLA, apdu.INS, apdu.P1, apdu.P2};
  std::string text = Hex(header);
  // A command without data has no length byte either, so ReadPublicKey gives just its header,
  // 80E62A03.
  if (apdu.Lc != 0) {
    // The count comes from Lc itself, so a wrong Lc changes the printed length and the printed
    // data together.
    text += " " + Hex(std::vector<uint8_t>{apdu.Lc}) + " " + Hex(std::vector<uint8_t>(apdu.data, apdu.data + apdu.Lc));
  }
  // A zero Le prints nothing, so a text without a slash means that the field was zero.
  if (apdu.Le != 0) text += " / " + Hex(std::vector<uint8_t>{apdu.Le});
  return text;
}

// Neighbouring bytes differ, so a shifted or reordered field cannot match by chance. The cast
// wraps past FF: Counting(3, 0xFE) gives FE 00 after its FF, that is FE FF 00.
std::vector<uint8_t> Counting(size_t count, uint8_t first = 0) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// One row of the vocabulary: the name labels a failure, build makes the command when the test
// runs, and expected is in the format that Text prints.
struct BuilderCase {
  const char* name;
  std::function<card::CCommand()> build;
  std::string expected;
};

// These constants must stay above kCases. Objects in one source file are initialised in order of
// definition, and the expected texts there already call Hex on them.
const std::vector<uint8_t> kDigestA = Counting(16, 0xA0);
// Its range, B0 to BF, does not overlap kDigestA, so ChangeReferenceData would fail here if it
// swapped its two digests.
const std::vector<uint8_t> kDigestB = Counting(16, 0xB0);
// The 64 bytes run from 40 to 7F. Their count is 0x40, the length byte that follows tag 89 in the
// expected texts with a modulus or an input.
const std::vector<uint8_t> kBlock = Counting(64, 0x40);
const uint8_t kOem[4] = {0x11, 0x22, 0x33, 0x44};
// An array rather than a pointer, so sizeof gives the 3 that the expected texts show as Lc.
const uint8_t kRecord[3] = {0x05, 0x06, 0x07};
const uint8_t kName[3] = {0xA0, 0x00, 0x03};

// The expected bytes are literal where possible, and Lc must be worked out by hand for a new row.
// With a modulus, PublicKeyEnvironment has 6 bytes of tags and values before 64 bytes of modulus:
// 70, or 0x46. PrivateKeyOperationEnvironment with input has 9 before 64: 73, or 0x49. Two-byte
// values go high byte first, so offset 0x01C0 becomes P1 01 and P2 C0, and 2048 bits become 0800.
const BuilderCase kCases[] = {
    {"GetChallenge", [] { return card::GetChallenge(); }, "00840000 / 08"},
    {"SelectFile", [] { return card::SelectFile(0xA003); }, "00A40000 02 A003"},
    {"SelectByName", [] { return card::SelectByName(kName, sizeof kName); }, "00A40400 03 A00003"},
    {"ReadBinary", [] { return card::ReadBinary(0x01C0, 0xE0); }, "00B001C0 / E0"},
    {"UpdateBinary", [] { return card::UpdateBinary(0x0100, kRecord, sizeof kRecord); }, "00D60100 03 050607"},
    {"Verify", [] { return card::Verify(0x01, kDigestA.data()); }, "00200001 10 " + Hex(kDigestA)},
    {"ChangeReferenceData", [] { return card::ChangeReferenceData(0x00, kDigestA.data(), kDigestB.data()); },
     "00240000 20 " + Hex(kDigestA) + Hex(kDigestB)},
    {"GetPinErrorCounter", [] { return card::GetPinErrorCounter(0x01); }, "80FC0401 / 01"},
    {"WriteKey", [] { return card::WriteKey(0x8B, 0x00, kRecord, sizeof kRecord); }, "84F48B00 03 050607"},
    {"GetSerialNumber", [] { return card::GetSerialNumber(); }, "80EA0000 / 08"},
    {"GetOemId", [] { return card::GetOemId(); }, "80FC0200 / 04"},
    {"SetOemId", [] { return card::SetOemId(kOem); }, "84EC0200 04 11223344"},
    {"ReadPublicKey", [] { return card::ReadPublicKey(0x03); }, "80E62A03"},
    {"PublicKeyEnvironment", [] { return card::PublicKeyEnvironment(0x03); }, "002201B8 04 8302032A"},
    {"PublicKeyEnvironmentWithModulus", [] { return card::PublicKeyEnvironment(0x03, kBlock.data()); },
     "002201B8 46 8302032A8940" + Hex(kBlock)},
    {"PrivateKeyContentEnvironment", [] { return card::PrivateKeyContentEnvironment(0x04); }, "002201B8 04 84020422"},
    {"PrivateKeyOperationEnvironment", [] { return card::PrivateKeyOperationEnvironment(0x02); },
     "002241B8 07 80018083020222"},
    {"PrivateKeyOperationEnvironmentWithInput",
     [] { return card::PrivateKeyOperationEnvironment(0x02, kBlock.data()); },
     "002241B8 49 800180830202228940" + Hex(kBlock)},
    {"PerformSecurityOperation", [] { return card::PerformSecurityOperation(kRecord, sizeof kRecord); },
     "002A8680 03 050607"},
    {"GenerateKeyPair", [] { return card::GenerateKeyPair(2048); }, "00460000 02 0800"},
    {"SetKeyComponent", [] { return card::SetKeyComponent(0x0D, kRecord, sizeof kRecord); }, "00460D00 03 050607"},
    {"CipherSelfTest", [] { return card::CipherSelfTest(0x42); }, "00420000 / 01"},
    {"CipherDecrypt", [] { return card::Cipher(0x40, 0x03, 2, kBlock.data(), 32); },
     "00400E02 20 " + Hex(std::vector<uint8_t>(kBlock.begin(), kBlock.begin() + 32))},
    {"DeleteMasterFile", [] { return card::DeleteMasterFile(); }, "84EE0000 02 3F00"},
    {"CreateApplication", [] { return card::CreateFile(card::FileKind::kApplication); }, "84E00100"},
    {"AppendKeyRecord", [] { return card::AppendKeyRecord(0x0A); }, "84F0000A"},
};

TEST(CommandBuilders, EachCommandHasTheVocabularyBytes) {
  for (const BuilderCase& c : kCases) {
    const card::CCommand command = c.build();
    // Checked apart from the bytes, because Text does not print this mark. EXPECT lets the
    // remaining rows run after a failure.
    EXPECT_TRUE(command.fits()) << c.name;
    EXPECT_EQ(Text(command), c.expected) << c.name;
  }
}

// Variable data beyond one command's 255 bytes marks the command instead of
// being cut short; Send then refuses it without traffic.
TEST(CommandBuilders, DataBeyondOneCommandIsRefused) {
  // 256 is the first size that a one-byte Lc cannot hold; cut to a byte it would become 0 and look
  // like a command without data.
  const std::vector<uint8_t> big(256, 0x5A);
  EXPECT_FALSE(card::UpdateBinary(0, big.data(), big.size()).fits());
  EXPECT_FALSE(card::WriteKey(0x2A, 1, big.data(), big.size()).fits());
  EXPECT_FALSE(card::SelectByName(big.data(), big.size()).fits());
  // The other side of the limit: exactly 255 bytes must still be accepted.
  EXPECT_TRUE(card::PerformSecurityOperation(big.data(), 255).fits());
}

}  // namespace
