// SPDX-License-Identifier: Apache-2.0
// Command construction: exact bytes of every protection mode, checked with an
// independent DES implementation, and acceptance of protected commands by the
// virtual card, which verifies MACs and decrypts with its own code.
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/card_command.h"
#include "device/usb_tkr9k.h"
#include "virtual_token.h"

using tkr9k_test::Bytes;
using tkr9k_test::Hex;
using tkr9k_test::VirtualToken;

namespace {

using Buffer = std::vector<uint8_t>;

// Turns hex text into the library's command structure. The header must give four bytes and the
// data at most 255, because Lc is a single byte and 256 would wrap to 0. Value initialisation
// leaves the unused part of the data array zero.
CUSBTkr9k::APDU MakeApdu(const std::string& header, const std::string& dataHex, uint8_t le = 0) {
  CUSBTkr9k::APDU apdu{};
  const Buffer h = Bytes(header);
  apdu.CLA = h[0];
  apdu.INS = h[1];
  apdu.P1 = h[2];
  apdu.P2 = h[3];
  const Buffer data = Bytes(dataHex);
  apdu.Lc = static_cast<uint8_t>(data.size());
  if (!data.empty()) std::memcpy(apdu.data, data.data(), data.size());
  apdu.Le = le;
  return apdu;
}

std::string Repeat(const std::string& hex, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += hex;
  return out;
}

// Single DES block operation with OpenSSL's DES, independent of the library's.
void DesBlock(const uint8_t* key, const uint8_t* in, uint8_t* out, bool encrypt) {
  DES_key_schedule schedule;
  DES_cblock keyBlock;
  DES_cblock input;
  std::memcpy(keyBlock, key, 8);
  std::memcpy(input, in, 8);
  DES_set_key_unchecked(&keyBlock, &schedule);
  DES_ecb_encrypt(&input, reinterpret_cast<DES_cblock*>(out), &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
}

// The 0x80 byte is always added, so aligned data grows by a whole block: 6 bytes become 8, but 8
// become 16. A caller that wants aligned data left alone must test for that itself.
Buffer Pad80(Buffer data) {
  data.push_back(0x80);
  while (data.size() % 8 != 0) data.push_back(0x00);
  return data;
}

// ISO/IEC 9797-1 MAC, padding method 2: algorithm 1 for 8-byte keys, algorithm 3
// (retail MAC) for 16-byte keys; first 4 bytes.
Buffer ExpectedMac(const Buffer& key, const Buffer& iv, const Buffer& data) {
  const Buffer padded = Pad80(data);
  uint8_t chain[8];
  // The chain starts from the card's challenge instead of zeros, which ties the MAC to one
  // exchange. The iv must hold at least 8 bytes.
  std::memcpy(chain, iv.data(), 8);
  for (size_t i = 0; i < padded.size(); i += 8) {
    // Each padded block is mixed into the previous result and enciphered with the first 8 key
    // bytes, whichever key length is used.
    for (int j = 0; j < 8; ++j) chain[j] ^= padded[i + j];
    DesBlock(key.data(), chain, chain, true);
  }
  // For a 16-byte key only the final chain value gets the extra decrypt and encrypt, so the second
  // key half is used once per MAC and not once per block.
  if (key.size() == 16) {
    DesBlock(key.data() + 8, chain, chain, false);
    DesBlock(key.data(), chain, chain, true);
  }
  return Buffer(chain, chain + 4);
}

// Two-key triple DES (EDE) in ECB, 80-padding only when not block-aligned.
Buffer ExpectedCryptogram(const Buffer& key, Buffer plain) {
  // Unlike the MAC, the cryptogram pads only when it must: 19 bytes grow to 24, while 8 stay 8.
  if (plain.size() % 8 != 0) plain = Pad80(plain);
  Buffer out(plain.size());
  for (size_t i = 0; i < plain.size(); i += 8) {
    uint8_t block[8];
    if (key.size() == 8) {
      DesBlock(key.data(), plain.data() + i, block, true);
    } else {
      DesBlock(key.data(), plain.data() + i, block, true);
      DesBlock(key.data() + 8, block, block, false);
      DesBlock(key.data(), block, block, true);
    }
    std::memcpy(out.data() + i, block, 8);
  }
  return out;
}

// Any length other than 8 selects the 16-byte maintenance key, so callers should ask only for 8 or
// 16.
Buffer KeyOf(int keyLen) {
  return keyLen == 8 ? Buffer(CUSBTkr9k::tc, CUSBTkr9k::tc + 8)
                     : Buffer(CUSBTkr9k::KeyMaintain, CUSBTkr9k::KeyMaintain + 16);
}

// Build runs the library's builder alone, without sending the finished command. In the MAC modes
// the builder itself fetches a challenge, so a test must call Open first, then Build, then
// LastChallenge before any other exchange, and can then compute the expected bytes from that
// challenge.
class ApduBuilder : public ::testing::Test {
 protected:
  void SetUp() override { tkr9k_test::EnableLibraryLogOnStderr(); }

  void Open() {
    const Buffer name = token.DeviceName();
    ASSERT_EQ(device.OpenDevice(name.data(), static_cast<uint32_t>(name.size())), TR_OK);
    // Drops the lines recorded while opening, so the next trace holds only what the builder
    // caused.
    token.TakeTrace();
  }

  // The challenge the card answered to the builder's GET CHALLENGE.
  Buffer LastChallenge() {
    std::vector<std::string> trace;
    for (const std::string& line : token.TakeTrace()) {
      // Keeps commands and replies and leaves out the other trace lines, such as claims and
      // timeouts.
      if (line[0] == '>' || line[0] == '<') trace.push_back(line);
    }
    // Exactly one command and one reply may appear: the builder must fetch a single challenge and
    // must not send the command it builds.
    EXPECT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace.at(0), "> 0084000008");
    const std::string reply = trace.at(1).substr(2);
    // The reply is 16 hex digits of challenge followed by the status word.
    EXPECT_EQ(reply.substr(16), "9000");
    return Bytes(reply.substr(0, 16));
  }

  Buffer Build(const CUSBTkr9k::APDU& apdu, int keyLen, uint8_t mode) {
    // The fill value makes bytes the builder forgot to write visible. With a zeroed buffer, a
    // missing zero gap between cryptogram and MAC would pass unnoticed.
    Buffer out(CUSBTkr9k::kCommandBufferSize, 0xEE);
    const Buffer key = KeyOf(keyLen);
    const int len = device.im_BuildAPDU(apdu, out.data(), key.data(), keyLen, mode);
    // A refused build returns 0 and so gives an empty buffer, which then fails the comparison in
    // the test.
    out.resize(len);
    return out;
  }

  // Members are destroyed in reverse order, so the device goes away while its virtual token still
  // exists.
  VirtualToken token;
  CUSBTkr9k device;
};

}  // namespace

// Le is sent after data only when it is not zero. Without data the fifth byte is Le itself, even
// if zero, as in 80E62A0100. No device is open here, so plain mode must manage without a
// challenge.
TEST_F(ApduBuilder, PlainCommands) {
  const struct {
    CUSBTkr9k::APDU apdu;
    std::string expected;
  } cases[] = {
      {MakeApdu("00A40000", "3F00"), "00A40000023F00"},
      {MakeApdu("00A40000", "3F00", 0x10), "00A40000023F0010"},
      {MakeApdu("00840000", "", 0x08), "0084000008"},
      {MakeApdu("80E62A01", ""), "80E62A0100"},
      {MakeApdu("00D60000", Repeat("AB", 255), 0x01), "00D60000FF" + Repeat("AB", 255) + "01"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Build(c.apdu, 8, CUSBTkr9k::kPlain)), c.expected);
  EXPECT_TRUE(token.TakeTrace().empty());
}

TEST_F(ApduBuilder, MacModeAppendsMacOverHeaderAndData) {
  Open();
  const struct {
    std::string header;
    std::string data;
    uint8_t le;
    int keyLen;
    size_t length;
  } cases[] = {
      {"84EE0000", "3F00", 0, 8, 11},  // P3 06, two data bytes, MAC
      {"84EC0200", "FFFFFFFF", 0, 8, 13},
      {"84F00001", Repeat("11", 19), 0, 16, 28},
      {"84E00000", Repeat("22", 41), 0x10, 16, 50},  // Le is not sent
  };
  for (const auto& c : cases) {
    const Buffer command = Build(MakeApdu(c.header, c.data, c.le), c.keyLen, CUSBTkr9k::kMac);
    const Buffer challenge = LastChallenge();
    ASSERT_EQ(command.size(), c.length) << c.header;
    const Buffer body = Bytes(c.header + Hex(Buffer{static_cast<uint8_t>(c.data.size() / 2 + 4)}) + c.data);
    EXPECT_EQ(Hex(Buffer(command.begin(), command.end() - 4)), Hex(body)) << c.header;
    EXPECT_EQ(Hex(Buffer(command.end() - 4, command.end())), Hex(ExpectedMac(KeyOf(c.keyLen), challenge, body)))
        << c.header;
  }
}

TEST_F(ApduBuilder, EncryptModeEncryptsLcAndDataThenMacs) {
  Open();
  const struct {
    std::string data;
    int keyLen;
    uint8_t p3;
    size_t zeroGap;  // zero bytes between cryptogram and MAC
  } cases[] = {
      {Repeat("5A", 18), 16, 28, 0},  // 19 bytes encrypt to 24
      {Repeat("5A", 7), 16, 20, 8},   // Lc + 1 = 8: no padding, P3 still counts 8 more
      {Repeat("5A", 15), 16, 28, 8}, {Repeat("5A", 1), 8, 12, 0}, {"", 16, 12, 0},
  };
  for (const auto& c : cases) {
    const Buffer data = Bytes(c.data);
    const Buffer command = Build(MakeApdu("84F4300A", c.data), c.keyLen, CUSBTkr9k::kEncryptMac);
    const Buffer challenge = LastChallenge();
    ASSERT_EQ(command.size(), c.p3 + 5u) << c.data;
    EXPECT_EQ(command[4], c.p3) << c.data;
    Buffer plain{static_cast<uint8_t>(data.size())};
    plain.insert(plain.end(), data.begin(), data.end());
    const Buffer cryptogram = ExpectedCryptogram(KeyOf(c.keyLen), plain);
    EXPECT_EQ(Hex(Buffer(command.begin() + 5, command.begin() + 5 + cryptogram.size())), Hex(cryptogram));
    EXPECT_EQ(Hex(Buffer(command.begin() + 5 + cryptogram.size(), command.end() - 4)), Repeat("00", c.zeroGap));
    const Buffer body(command.begin(), command.end() - 4);
    EXPECT_EQ(Hex(Buffer(command.end() - 4, command.end())), Hex(ExpectedMac(KeyOf(c.keyLen), challenge, body)));
  }
}

TEST_F(ApduBuilder, VirtualCardAcceptsProtectedCommands) {
  token.Set("open_access", 1);  // the key record may be changed without a PIN here
  Open();
  uint8_t data[16];
  uint32_t len = sizeof data;
  // SET OEM ID, MAC under the transport key.
  EXPECT_EQ(device.TransmitAPDU(MakeApdu("84EC0200", "01020304"), CUSBTkr9k::tc, 8, CUSBTkr9k::kMac, data, &len,
                                CUSBTkr9k::kCommandTimeoutMs),
            CUSBTkr9k::kSwSuccess);
  // WRITE KEY of an SSF33 key in the PKI application, encrypted and MACed.
  len = sizeof data;
  ASSERT_EQ(device.TransmitAPDU(MakeApdu("00A40400", "A0000000038698070300000000000000"), nullptr, 0, CUSBTkr9k::kPlain,
                                data, &len, CUSBTkr9k::kCommandTimeoutMs),
            CUSBTkr9k::kSwSuccess);
  len = sizeof data;
  EXPECT_EQ(device.TransmitAPDU(MakeApdu("84F4300A", "0000" + Repeat("A5", 16)), CUSBTkr9k::KeyMaintain, 16,
                                CUSBTkr9k::kEncryptMac, data, &len, CUSBTkr9k::kCommandTimeoutMs),
            CUSBTkr9k::kSwSuccess);
  // The same under a wrong key is refused by the card.
  uint8_t wrongKey[16];
  std::memcpy(wrongKey, CUSBTkr9k::KeyMaintain, 16);
  wrongKey[15] ^= 0x02;  // not a parity bit
  len = sizeof data;
  EXPECT_NE(device.TransmitAPDU(MakeApdu("84F4300A", "0000" + Repeat("A5", 16)), wrongKey, 16, CUSBTkr9k::kEncryptMac,
                                data, &len, CUSBTkr9k::kCommandTimeoutMs),
            CUSBTkr9k::kSwSuccess);
}

TEST_F(ApduBuilder, FailedChallengeMeansNoCommandIsSent) {
  Open();
  // Set only after opening, so that the open succeeds and the builder's GET CHALLENGE is the first
  // exchange to fail.
  token.Set("fail_after", 0);
  uint8_t data[16];
  uint32_t len = sizeof data;
  EXPECT_EQ(device.TransmitAPDU(MakeApdu("84EE0000", "3F00"), CUSBTkr9k::tc, 8, CUSBTkr9k::kMac, data, &len,
                                CUSBTkr9k::kCommandTimeoutMs),
            CUSBTkr9k::kSwBuildFailed);
  EXPECT_EQ(len, 0u);
  // Protected commands have class 84, while GET CHALLENGE has class 00, so this finds only a
  // command sent despite the failed build.
  for (const std::string& line : token.TakeTrace()) EXPECT_EQ(line.find("> 84"), std::string::npos) << line;
}

TEST_F(ApduBuilder, UnbuildableCommandsAreRefusedWithoutTraffic) {
  Open();
  const struct {
    CUSBTkr9k::APDU apdu;
    int keyLen;
    uint8_t mode;
  } cases[] = {
      {MakeApdu("84EE0000", "3F00"), 8, CUSBTkr9k::kSmMac},
      {MakeApdu("84EE0000", "3F00"), 16, CUSBTkr9k::kSmEncryptMac},
      {MakeApdu("84EE0000", "3F00"), 8, 5},
      {MakeApdu("84EE0000", "3F00"), 12, CUSBTkr9k::kMac},             // no such MAC key length
      {MakeApdu("84D60000", Repeat("00", 252)), 16, CUSBTkr9k::kMac},  // P3 would exceed 255
      {MakeApdu("84F4300A", Repeat("00", 247)), 16, CUSBTkr9k::kEncryptMac},
      {MakeApdu("84F4300A", Repeat("00", 200)), 8, CUSBTkr9k::kEncryptMac},  // beyond single DES buffer
  };
  for (const auto& c : cases) {
    Buffer out(CUSBTkr9k::kCommandBufferSize);
    const Buffer key(16, 0x42);
    testing::internal::CaptureStderr();
    EXPECT_EQ(device.im_BuildAPDU(c.apdu, out.data(), key.data(), c.keyLen, c.mode), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("im_BuildAPDU"), std::string::npos);
  }
  EXPECT_TRUE(token.TakeTrace().empty());
}

// Data that does not fit one command is not cut short: the command is refused
// before anything is sent (no device is open, so a send would answer 00 00).
TEST(CardCommand, DataPast255BytesIsRefusedWhenSent) {
  card::CCommand command(0x00, 0xD6, 0x00, 0x00);
  const std::vector<uint8_t> data(200, 0x5A);
  EXPECT_TRUE(command.Append(data.data(), data.size()).fits());
  // 200 + 56 = 256, one byte more than Lc can express. The refused piece is not added in part, so
  // Lc stays 200 below, but the command remembers that it no longer fits.
  EXPECT_FALSE(command.Append(data.data(), 56).fits());
  EXPECT_EQ(command.apdu().Lc, 200);
  CUSBTkr9k device;
  card::CReply reply;
  card::Send(device, command, reply);
  EXPECT_EQ(reply.sw, CUSBTkr9k::kSwBuildFailed);
  EXPECT_EQ(reply.length, 0u);
}
