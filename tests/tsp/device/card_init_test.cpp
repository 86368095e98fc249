// SPDX-License-Identifier: Apache-2.0
// Initialising a blank card: master file, answer-to-reset file and the PKI
// application with keys, PINs, label and data areas.
#include <cstring>

#include "card_fixture.h"
#include "tkr9k_build_config.h"

namespace card_test {
namespace {

const std::string kMfAid =
    "315041592E5359532E444446303100"
    "00";
const std::string kPkiAid =
    "A000000003869807030000000000"
    "0000";

std::string Repeat(const std::string& hex, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += hex;
  return text;
}

class InitTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    CreateToken(USBSIM_BLANK);
    Open();
    std::vector<uint8_t> id;
    ASSERT_EQ(Property(4, id, 130), TR_OK);
    // Property 4 starts with a length byte, so the data begins at index 1 and id[0] says how much
    // of it to take.
    m_atr.assign(id.begin() + 1, id.begin() + 1 + id[0]);
    ClearTrace();
  }

  uint32_t CreateApp(const std::string& label) {
    return Device().cmd_CreatePKIApp(
        0x55, 0x33, 4096, 2048, 6, 4, static_cast<uint32_t>(label.size()), reinterpret_cast<const uint8_t*>("so-pin"),
        reinterpret_cast<const uint8_t*>("4321"), reinterpret_cast<const uint8_t*>(label.data()));
  }

  // Commands without challenges, and protected ones without their MAC.
  std::vector<std::string> Sent() {
    std::vector<std::string> sent;
    for (std::string command : CommandsWithoutChallenges()) {
      // Class byte 84 marks a protected command, whose last 4 bytes are the MAC. Lc is left as
      // sent and still counts them: in "84EE0000063F00" it is 6 for 2 bytes of data.
      if (command.rfind("84", 0) == 0) command.resize(command.size() - 8);
      sent.push_back(command);
    }
    return sent;
  }

  std::vector<uint8_t> m_atr;  // the library's 18-byte form
};

TEST_F(InitTest, BlankCardBecomesAUsableToken) {
  ASSERT_EQ(Device().cmd_InitRoot(1, nullptr, 0, m_atr.data(), static_cast<uint32_t>(m_atr.size())), TR_OK);
  const std::string initKey = Hex(tkr9k_config::kInitKey, 16);
  const std::vector<std::string> root = {"84EE0000063F00",
                                         "84E000002D"
                                         "3F0004100050C0C010" +
                                             kMfAid + initKey,
                                         "84E0020017"
                                         "2F01001000"
                                         "8000C0C0" +
                                             Repeat("10", 8) + "0000",
                                         "00D6000010" + Hex(m_atr.data() + 2, 16)};
  EXPECT_EQ(Sent(), root);
  EXPECT_EQ(ReadCardFile(0x2F01), std::vector<uint8_t>(m_atr.begin() + 2, m_atr.end()));

  ClearTrace();
  ASSERT_EQ(CreateApp("Signing key"), TR_OK);
  std::vector<std::string> app = {
      "84E001002D"
      "20010601253AC0C010" +
          kPkiAid + initKey,
      "84E0020017"
      "FFFD09BD158000" +
          Repeat("10", 10) + "0000"};
  for (int kid = 1; kid <= 9; ++kid) {
    const std::string p2 = Hex(std::vector<uint8_t>{static_cast<uint8_t>(kid)});
    app.push_back("84F000" + p2 +
                  "17"
                  "040A223404344000004504010001"
                  "00E9820400");
    app.push_back("84F000" + p2 +
                  "17"
                  "010A2A100410400000450401000100"
                  "4E820100");
  }
  app.push_back(
      "84F000001D"
      "0010831010C0010000" +
      Hex(tkr9k_config::kMaintainKey, 16));
  app.push_back(
      "84F0000A1D"
      "001030101034010000" +
      Repeat("00", 16));
  app.push_back(
      "84F000001D"
      "00108B100438013300" +
      PinDigestHex("4321"));
  app.push_back(
      "84F000011D"
      "00108B1008C0015500" +
      PinDigestHex("so-pin"));
  app.push_back(
      "84E0020017"
      "A003002000800"
      "0" +
      Repeat("10", 10) + "0000");
  app.push_back("00A4040010" + kPkiAid);
  app.push_back("00A4000002A003");
  app.push_back("00D6000020" + Hex(reinterpret_cast<const uint8_t*>("Signing key"), 11) + Repeat("00", 21));
  app.push_back(
      "84E0020017"
      "A0011000008000" +
      Repeat("10", 10) + "0000");
  app.push_back(
      "84E0020017"
      "A00208000080003434" +
      Repeat("10", 8) + "0000");
  app.push_back("80FC040101");
  app.push_back("80FC040001");
  EXPECT_EQ(Sent(), app);

  ASSERT_EQ(TSPChangeToPKIApp(m_handle), TR_OK);
  EXPECT_EQ(VerifyUserPin("4321"), TR_OK);
  EXPECT_EQ(TSPVerifyPin(m_handle, 1, reinterpret_cast<const uint8_t*>("so-pin"), 6), TR_OK);
  std::vector<uint8_t> label;
  ASSERT_EQ(Property(3, label, 32), TR_OK);
  EXPECT_EQ(std::string(label.begin(), label.end()), "Signing key" + std::string(21, ' '));
  _TSP_FILE_INFO info{};
  ASSERT_EQ(TSPOpenFile(m_handle, 3, &info), TR_OK);
  EXPECT_EQ(info.ulFileSize, 2048u);
  std::vector<uint8_t> pins;
  ASSERT_EQ(Property(7, pins, 8), TR_OK);
  EXPECT_EQ(Hex(pins.data(), 4), "05050303");
}

TEST_F(InitTest, FailingStepStopsWithItsCode) {
  ASSERT_EQ(Device().cmd_InitRoot(1, nullptr, 0, m_atr.data(), static_cast<uint32_t>(m_atr.size())), TR_OK);
  ClearTrace();
  // ADF, key file, four key ids of two records each, then the private record
  // of key id 5 and the challenge for its public record: 23 exchanges.
  Setting("fail_after", 23);
  EXPECT_EQ(CreateApp("x"), TR_KEY_SETUP_FAILED);
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 11u);
  EXPECT_EQ(sent.back().substr(0, 16),
            "84F00005"
            "17040A22");
  EXPECT_EQ(sent[sent.size() - 2].substr(0, 16),
            "84F00004"
            "17010A2A");
}

TEST_F(InitTest, ApplicationCannotBeCreatedTwice) {
  ASSERT_EQ(Device().cmd_InitRoot(1, nullptr, 0, m_atr.data(), static_cast<uint32_t>(m_atr.size())), TR_OK);
  ASSERT_EQ(CreateApp("first"), TR_OK);
  EXPECT_EQ(CreateApp("second"), TR_CREATE_APP_FAILED);
}

// Without an answer-to-reset, mode 0 stops after deleting; the commands that create the master
// file and 2F01 in mode 1 are missing.
TEST_F(InitTest, ModeZeroOnlyResetsTheOemIdAndDeletesTheMasterFile) {
  EXPECT_EQ(Device().cmd_InitRoot(0, nullptr, 0, nullptr, 0), TR_OK);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"84EC020008FFFFFFFF", "84EE0000063F00"}));
}

// Each call has one bad argument among valid ones: no public area, an empty SO PIN, a null user
// PIN, an empty label, and an answer-to-reset shorter than the 2 bytes that are skipped when it is
// stored.
TEST_F(InitTest, ArgumentChecksSendNothing) {
  const uint8_t pin[] = {'1'};
  CUSBTkr9k& device = Device();
  EXPECT_EQ(device.cmd_CreatePKIApp(0x55, 0x33, 0, 10, 1, 1, 1, pin, pin, pin), TR_ARGUMENTS_BAD);
  EXPECT_EQ(device.cmd_CreatePKIApp(0x55, 0x33, 10, 10, 0, 1, 1, pin, pin, pin), TR_ARGUMENTS_BAD);
  EXPECT_EQ(device.cmd_CreatePKIApp(0x55, 0x33, 10, 10, 1, 1, 1, pin, nullptr, pin), TR_ARGUMENTS_BAD);
  EXPECT_EQ(device.cmd_CreatePKIApp(0x55, 0x33, 10, 10, 1, 1, 0, pin, pin, pin), TR_ARGUMENTS_BAD);
  EXPECT_EQ(device.cmd_InitRoot(1, nullptr, 0, m_atr.data(), 1), TR_ARGUMENTS_BAD);
  EXPECT_TRUE(Commands().empty());
}

}  // namespace
}  // namespace card_test
