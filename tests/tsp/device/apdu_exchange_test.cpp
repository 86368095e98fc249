// SPDX-License-Identifier: Apache-2.0
// Command exchanges against the virtual token: status words, GET RESPONSE
// chaining, buffer rules of the raw exchange and hostile or vanished devices.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "device/usb_tkr9k.h"
#include "virtual_token.h"

using tkr9k_test::Bytes;
using tkr9k_test::ForeignClaim;
using tkr9k_test::Hex;
using tkr9k_test::VirtualToken;

namespace {

const std::string kSelectPkiApp = "00A4040010A0000000038698070300000000000000";
const std::string kGetChallenge = "0084000008";

class ApduExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    tkr9k_test::EnableLibraryLogOnStderr();
    const std::vector<uint8_t> name = token.DeviceName();
    ASSERT_EQ(device.OpenDevice(name.data(), static_cast<uint32_t>(name.size())), TR_OK);
    token.TakeCommands();
  }

  // im_Transmit of a hex command; returns the status word and fills data.
  uint16_t Transmit(const std::string& hex, std::vector<uint8_t>& data, uint32_t capacity = 300,
                    uint32_t timeoutMs = CUSBTkr9k::kCommandTimeoutMs) {
    const std::vector<uint8_t> command = Bytes(hex);
    data.assign(capacity, 0xEE);
    uint32_t len = capacity;
    const uint16_t sw =
        device.im_Transmit(command.data(), static_cast<int>(command.size()), data.data(), &len, timeoutMs);
    if (len <= capacity) data.resize(len);
    lastLength = len;
    return sw;
  }

  // Raw exchange with a response buffer of the given capacity.
  uint32_t Raw(const std::string& hex, std::vector<uint8_t>& resp, uint32_t capacity) {
    const std::vector<uint8_t> command = Bytes(hex);
    resp.assign(capacity, 0xEE);
    uint32_t len = capacity;
    // The response is not shortened afterwards, so tests must read lastLength to know how much of
    // it is valid.
    const uint32_t rv = device.TransmitAPDU(command.data(), static_cast<uint32_t>(command.size()), resp.data(), &len);
    lastLength = len;
    return rv;
  }

  VirtualToken token;
  CUSBTkr9k device;
  uint32_t lastLength = 0;
};

}  // namespace

TEST_F(ApduExchange, ReturnsDataAndStatusWord) {
  std::vector<uint8_t> data;
  EXPECT_EQ(Transmit(kGetChallenge, data), card::kSwSuccess);
  EXPECT_EQ(data.size(), 8u);
  EXPECT_EQ(Transmit("00A40000022F7F", data), card::kSwFileNotFound);  // no such file
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(token.TakeCommands(), (std::vector<std::string>{kGetChallenge, "00A40000022F7F"}));
}

TEST_F(ApduExchange, DataBeyondCapacityIsNotCopied) {
  std::vector<uint8_t> data;
  EXPECT_EQ(Transmit(kGetChallenge, data, 4), card::kSwSuccess);
  EXPECT_EQ(lastLength, 8u);
  EXPECT_EQ(Hex(data), "EEEEEEEE");
}

TEST_F(ApduExchange, GetResponseCollectsSplitData) {
  token.Set("split_size", 16);
  std::vector<uint8_t> data;
  ASSERT_EQ(Transmit(kSelectPkiApp, data), card::kSwSuccess);
  ASSERT_EQ(Transmit("00A4000002A003", data), card::kSwSuccess);
  token.TakeCommands();

  EXPECT_EQ(Transmit("00B0000020", data), card::kSwSuccess);
  EXPECT_EQ(token.TakeCommands(), (std::vector<std::string>{"00B0000020", "00C0000010"}));
  uint8_t label[32];
  size_t labelLen = sizeof label;
  ASSERT_EQ(usbsim_read_file(token.StatePath().c_str(), 0xA003, label, &labelLen), 0);
  EXPECT_EQ(Hex(data), Hex(label, labelLen));
}

TEST_F(ApduExchange, GetResponseAfter6100AsksFor128Bytes) {
  // A 2048-bit public key record (265 bytes) is always delivered in pieces.
  token.Set("split_size", 8);
  token.Set("open_access", 1);  // generation needs the user PIN
  token.Set("keygen_ms", 0);    // and takes longer than a plain command waits
  std::vector<uint8_t> data;
  ASSERT_EQ(Transmit(kSelectPkiApp, data), card::kSwSuccess);
  ASSERT_EQ(Transmit("002201B8048302012A", data), card::kSwSuccess);
  ASSERT_EQ(Transmit("00460000020800", data), card::kSwSuccess);
  token.TakeCommands();

  EXPECT_EQ(Transmit("80E62A0100", data), card::kSwSuccess);
  EXPECT_EQ(token.TakeCommands(), (std::vector<std::string>{"80E62A0100", "00C0000080", "00C0000081"}));
  ASSERT_EQ(data.size(), 265u);
  EXPECT_EQ(data[0], 0x45);  // exponent tag of the record
}

TEST_F(ApduExchange, BareMoreDataIsCollectedWithGetResponse) {
  token.Set("split_size", 16);
  token.Set("bare_61", 1);
  std::vector<uint8_t> data;
  ASSERT_EQ(Transmit(kSelectPkiApp, data), card::kSwSuccess);
  ASSERT_EQ(Transmit("00A4000002A003", data), card::kSwSuccess);
  token.TakeCommands();

  EXPECT_EQ(Transmit("00B0000020", data), card::kSwSuccess);
  EXPECT_EQ(token.TakeCommands(), (std::vector<std::string>{"00B0000020", "00C0000020"}));
  EXPECT_EQ(Hex(data).substr(0, 18), "546F6B726139303030");  // "Tokra9000"
  EXPECT_EQ(data.size(), 32u);
}

TEST_F(ApduExchange, ClaimsTheInterfaceForEachExchangeOnly) {
  token.TakeTrace();
  std::vector<uint8_t> data;
  ASSERT_EQ(Transmit(kGetChallenge, data), card::kSwSuccess);
  ASSERT_EQ(Transmit("80EA000008", data), card::kSwSuccess);
  const std::vector<std::string> trace = token.TakeTrace();
  std::string kinds;
  for (const std::string& line : trace) kinds.push_back(line[0]);
  // Claim, command, response, timeouts, release: once per exchange.
  EXPECT_EQ(kinds, "+><~-+><~-");
  ASSERT_EQ(trace.size(), 10u);
  EXPECT_EQ(trace[3], "~ timeout write 20000 read 20000");
}

TEST_F(ApduExchange, EndlessGetResponseChainFails) {
  token.Set("sw6100_forever", 1);
  std::vector<uint8_t> data;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Transmit(kGetChallenge, data), card::kSwExchangeFailed);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("GET RESPONSE rounds"), std::string::npos);
  EXPECT_TRUE(data.empty());
  const std::vector<std::string> commands = token.TakeCommands();
  ASSERT_GT(commands.size(), 1u);
  EXPECT_LE(commands.size(), 17u);
  EXPECT_EQ(commands[1], "00C0000080");
}

TEST_F(ApduExchange, ReplyDeclaringMoreThanItCarriesFails) {
  token.Set("declared_extra", 5);
  std::vector<uint8_t> data;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Transmit(kGetChallenge, data), card::kSwExchangeFailed);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("receive data"), std::string::npos);
  EXPECT_TRUE(data.empty());
}

TEST_F(ApduExchange, ReplyBeyondCapacityFails) {
  token.Set("auto_claim", 1);  // the primitive runs outside im_Transmit's claim here
  const std::vector<uint8_t> command = Bytes(kGetChallenge);
  uint8_t resp[9];
  uint16_t len = sizeof resp;  // 8 data bytes and the status word need 10
  device.im_TxAPDU(command.data(), 5, resp, &len, CUSBTkr9k::kCommandTimeoutMs);
  EXPECT_EQ(len, 0);
  // The length was set to 0 by the failed call, so the capacity has to be given again. Unlike
  // im_Transmit, this call counts the two status bytes in the length.
  len = 10;
  uint8_t fits[10];
  device.im_TxAPDU(command.data(), 5, fits, &len, CUSBTkr9k::kCommandTimeoutMs);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(Hex(fits + 8, 2), "9000");
}

TEST_F(ApduExchange, RemovedTokenGivesStatusZero) {
  ASSERT_EQ(usbsim_remove_token(token.StatePath().c_str()), 0);
  std::vector<uint8_t> data;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Transmit(kGetChallenge, data), card::kSwExchangeFailed);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("claim interface : "), std::string::npos);
  EXPECT_TRUE(data.empty());

  std::vector<uint8_t> resp;
  EXPECT_EQ(Raw(kGetChallenge, resp, 258), TR_DEVICE_ERROR);
  EXPECT_EQ(lastLength, 0u);
}

// Another handle's exchange holds the interface: this one waits for the
// claim rather than transfer without it (and break both exchanges).
TEST_F(ApduExchange, WaitsWhileAnotherHandleHoldsTheInterface) {
  ForeignClaim other(token);
  std::vector<uint8_t> data;
  std::future<uint16_t> sent = std::async(std::launch::async, [&] { return Transmit(kGetChallenge, data); });
  token.WaitForTraceLine("! claim 0 busy");
  other.Release();
  EXPECT_EQ(sent.get(), card::kSwSuccess);
  EXPECT_EQ(data.size(), 8u);
}

TEST_F(ApduExchange, SendsNothingWhileTheInterfaceStaysClaimedElsewhere) {
  ForeignClaim other(token);
  token.TakeTrace();
  std::vector<uint8_t> data;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Transmit(kGetChallenge, data, 300, 20), card::kSwExchangeFailed);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("claim interface : held by another handle for 20 ms"),
            std::string::npos);
  for (const std::string& line : token.TakeTrace()) EXPECT_EQ(line, "! claim 0 busy");
}

TEST_F(ApduExchange, RawExchangeBufferRules) {
  std::vector<uint8_t> resp;
  // A buffer below 2 bytes cannot hold even a status word, so the call is refused before anything
  // reaches the card, and 256 is suggested as the size.
  EXPECT_EQ(Raw(kGetChallenge, resp, 1), TR_BUFFER_TOO_SMALL);
  EXPECT_EQ(lastLength, 256u);
  EXPECT_TRUE(token.TakeCommands().empty());

  // This time the buffer passes that first check. The exact need of 10 can only be known from the
  // card's answer, so the command has already run when the error is returned.
  EXPECT_EQ(Raw(kGetChallenge, resp, 9), TR_BUFFER_TOO_SMALL);  // 8 data bytes + 2 needed
  EXPECT_EQ(lastLength, 10u);

  EXPECT_EQ(Raw(kGetChallenge, resp, 10), TR_OK);
  EXPECT_EQ(lastLength, 10u);
  EXPECT_EQ(Hex(resp.data() + 8, 2), "9000");

  // An error status from the card is still TR_OK: the return code covers only the exchange, and
  // the caller must read the last two bytes.
  EXPECT_EQ(Raw("00A40000022F7F", resp, 2), TR_OK);  // status only
  EXPECT_EQ(lastLength, 2u);
  EXPECT_EQ(Hex(resp.data(), 2), "6A82");
}
