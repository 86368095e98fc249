// SPDX-License-Identifier: Apache-2.0
#include "device/usb_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "device/byte_order.h"
#include "virtual_token.h"

using tkr9k_test::Bytes;
using tkr9k_test::Hex;

// Checks the USB framing and the byte-order helpers on fixed bytes, without opening a token.
// BuildCommand puts a six-byte header before the APDU, ending in a two-byte length with the high
// byte first; ReplyPayload checks such a header against the bytes received and returns a pointer
// into the reply, not a copy. The byte-order helpers reverse buffers in place.
TEST(UsbFrame, CommandFrameCarriesTypeAndBigEndianLength) {
  const std::vector<uint8_t> apdu = Bytes("0084000008");
  std::vector<uint8_t> frame(usb_frame::kHeaderSize + apdu.size());
  EXPECT_EQ(usb_frame::BuildCommand(usb_frame::kTypeCommand, apdu.data(), 5, frame.data()), frame.size());
  EXPECT_EQ(Hex(frame), "5236000200050084000008");

  uint8_t atrRequest[usb_frame::kHeaderSize];
  EXPECT_EQ(usb_frame::BuildCommand(usb_frame::kTypeReadAtr, nullptr, 0, atrRequest), 6u);
  EXPECT_EQ(Hex(atrRequest, sizeof atrRequest), "523600010000");
}

TEST(UsbFrame, ReplyPayloadNeedsEveryDeclaredByte) {
  struct Case {
    const char* reply;
    int received;  // bytes the read returned
    bool ok;
    uint16_t len;
  };
  // The 256 row guards the high length byte: reading only the low one would give 0 and accept the
  // reply.
  const Case cases[] = {
      {"52360002000290009999", 8, true, 2},  // extra bytes after the payload are ignored
      {"5236000200039000", 8, false, 0},     // declares 3, 2 arrived
      {"523600020000", 6, false, 0},         // header only
      {"5236000201009000", 8, false, 0},     // declares 256
      {"52360002000011", 7, true, 0},        // empty payload is the caller's to refuse
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> reply = Bytes(c.reply);
    // No row expects this value, so a length left unset on success is noticed.
    uint16_t len = 0xFFFF;
    const uint8_t* payload = usb_frame::ReplyPayload(reply.data(), c.received, &len);
    EXPECT_EQ(payload != nullptr, c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(payload, reply.data() + usb_frame::kHeaderSize);
      EXPECT_EQ(len, c.len) << c.reply;
    }
  }
}

TEST(ByteOrder, FlipBufferReversesAll) {
  std::vector<uint8_t> bytes = Bytes("0102030405");
  // Five bytes make two swapped pairs; the middle 03 stays.
  EXPECT_EQ(FlipBuffer(bytes.data(), 5), 2u);
  EXPECT_EQ(Hex(bytes), "0504030201");
  EXPECT_EQ(FlipBuffer(nullptr, 0), 0u);
}

TEST(ByteOrder, TransferBufReversesCompleteWordsOnly) {
  std::vector<uint8_t> bytes = Bytes("01020304050607080910");
  // Ten bytes hold two complete four-byte words, so the last two, 09 and 10, keep their order.
  EXPECT_EQ(transfer_buf(bytes.data(), 10), 2u);
  EXPECT_EQ(Hex(bytes), "04030201080706050910");
}
