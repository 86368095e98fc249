// SPDX-License-Identifier: Apache-2.0
// PIN verification, change, unblocking and the PIN information block.
#include <openssl/evp.h>

#include <cstring>

#include "card_fixture.h"
#include "interface/card_status.h"
#include "tkr9k_build_config.h"

namespace card_test {
namespace {

using card::kPinFailedLogin;
using card::kPinInitialFlags;
using card::kUserPinCountLow;
using card::kUserPinFinalTry;
using card::kUserPinLocked;

// Mirrors the property byte for byte: four counters at offsets 0 to 3, then the flags at offset 4.
// There is no padding, so the size is 8; a reordered or widened field would break the memcpy in
// Block.
struct PinBlock {
  uint8_t soMax, soLeft, userMax, userLeft;
  uint32_t flags;
};

class PinTest : public CardTest {
 protected:
  PinBlock Block() {
    std::vector<uint8_t> value;
    EXPECT_EQ(Property(7, value, 8), TR_OK);
    PinBlock block{};
    std::memcpy(&block, value.data(), sizeof block);
    return block;
  }
  // The flags pick the operation: 0 changes the user PIN, 1 changes the SO PIN, and 2 sets a new
  // user PIN with the SO PIN passed as oldPin.
  uint32_t ChangePin(uint32_t flags, const std::string& oldPin, const std::string& newPin) {
    return TSPChangePin(m_handle, flags, reinterpret_cast<const uint8_t*>(oldPin.data()),
                        static_cast<uint32_t>(oldPin.size()), reinterpret_cast<const uint8_t*>(newPin.data()),
                        static_cast<uint32_t>(newPin.size()));
  }
  // Asks the simulator instead of the library, so it shows what the card itself stores. The high
  // digit is the maximum and the low digit the tries left: 0x30 is a blocked user PIN, 0x33 a
  // fresh one.
  uint8_t CardCounter(unsigned ref) {
    uint8_t counter = 0;
    EXPECT_EQ(usbsim_pin_counter(StatePath().c_str(), ref, &counter), 0);
    return counter;
  }
};

TEST_F(PinTest, VerifySendsTheDigestWithFFTurnedIntoFE) {
  usbsim_personalisation options{};
  options.user_pin = "0004";  // its MD5 holds an FF byte
  CreateToken(USBSIM_PERSONALISED, &options);
  Open();
  ASSERT_EQ(TSPChangeToPKIApp(m_handle), TR_OK);
  ClearTrace();
  EXPECT_EQ(VerifyUserPin("0004"), TR_OK);
  // The expected digest is spelled out, not computed by PinDigestHex, so the FE in its twelfth
  // byte is checked independently of that helper. The header's last two bytes are the PIN
  // reference (00 user, 01 SO) and the length 0x10.
  EXPECT_EQ(Commands(), std::vector<std::string>{"0020000010" + std::string("95B09698FDA1F64AF16708FEB859EAB9")});
  ClearTrace();
  EXPECT_EQ(TSPVerifyPin(m_handle, 1, reinterpret_cast<const uint8_t*>(kSoPin), 8), TR_OK);
  EXPECT_EQ(Commands(), std::vector<std::string>{"0020000110" + PinDigestHex(kSoPin)});
}

// One attempt and the state expected after it. The rows of a table build on each other, because
// the token is not reset between them.
struct PinStep {
  const char* pin;
  uint32_t rv;
  uint32_t flags;
  uint8_t userLeft;
};

TEST_F(PinTest, VerifyTracksTriesAndFlagsDownToBlocked) {
  StartInApp();
  const PinStep steps[] = {
      {"9999", TR_PIN_INCORRECT, kPinInitialFlags | kPinFailedLogin | kUserPinCountLow, 2},                     // 63 C2
      {"9999", TR_PIN_INCORRECT, kPinInitialFlags | kPinFailedLogin | kUserPinCountLow | kUserPinFinalTry, 1},  // 63 C1
      {"9999", TR_PIN_LOCKED, kPinInitialFlags | kPinFailedLogin | kUserPinFinalTry | kUserPinLocked, 0},       // 63 C0
      {"9999", TR_PIN_LOCKED, kPinInitialFlags | kPinFailedLogin | kUserPinLocked, 0},                          // 69 83
      {kUserPin, TR_PIN_LOCKED, kPinInitialFlags | kPinFailedLogin | kUserPinLocked, 0},                        // 69 83
  };
  for (const PinStep& step : steps) {
    SCOPED_TRACE(step.pin);
    EXPECT_EQ(VerifyUserPin(step.pin), step.rv);
    const PinBlock block = Block();
    EXPECT_EQ(block.flags, step.flags);
    EXPECT_EQ(block.userLeft, step.userLeft);
    EXPECT_EQ(block.userMax, 3);
  }
}

TEST_F(PinTest, ChangeTracksTriesWithoutTheFailedBit) {
  StartInApp();
  const PinStep steps[] = {
      {"9999", TR_PIN_INCORRECT, kPinInitialFlags | kUserPinCountLow, 2},  // 63 C2
      {"9999", TR_PIN_INCORRECT, kPinInitialFlags | kUserPinFinalTry, 1},  // 63 C1
      {"9999", TR_PIN_LOCKED, kPinInitialFlags | kUserPinLocked, 0},       // 63 C0
      {kUserPin, TR_PIN_LOCKED, kPinInitialFlags | kUserPinLocked, 0},     // 69 83
  };
  for (const PinStep& step : steps) {
    SCOPED_TRACE(step.pin);
    EXPECT_EQ(ChangePin(0, step.pin, "5555"), step.rv);
    const PinBlock block = Block();
    EXPECT_EQ(block.flags, step.flags);
    EXPECT_EQ(block.userLeft, step.userLeft);
  }
}

TEST_F(PinTest, SuccessClearsTheCountFlagsButKeepsTheFailedBit) {
  StartInApp();
  EXPECT_EQ(VerifyUserPin("9999"), TR_PIN_INCORRECT);
  EXPECT_EQ(VerifyUserPin(kUserPin), TR_OK);
  const PinBlock block = Block();
  EXPECT_EQ(block.flags, kPinInitialFlags | kPinFailedLogin);
  EXPECT_EQ(block.userLeft, 3);
  EXPECT_EQ(block.soMax, 5);
  EXPECT_EQ(block.soLeft, 5);
}

TEST_F(PinTest, ChangeUserAndSoPin) {
  StartInApp();
  EXPECT_EQ(ChangePin(0, kUserPin, "new-user"), TR_OK);
  // One command carries both digests, old before new, hence the length 0x20.
  EXPECT_EQ(Commands(), std::vector<std::string>{"0024000020" + PinDigestHex(kUserPin) + PinDigestHex("new-user")});
  EXPECT_EQ(VerifyUserPin("new-user"), TR_OK);
  EXPECT_EQ(ChangePin(1, kSoPin, "new-so"), TR_OK);
  EXPECT_EQ(TSPVerifyPin(m_handle, 1, reinterpret_cast<const uint8_t*>("new-so"), 6), TR_OK);
}

TEST_F(PinTest, UnblockingWithAWrongSoPinLeavesTheUserPinAlone) {
  StartInApp();
  // Three wrong PINs use up all the tries, so the counter reads 0x30.
  for (int i = 0; i < 3; ++i) VerifyUserPin("9999");
  ASSERT_EQ(CardCounter(0), 0x30);
  ClearTrace();
  EXPECT_EQ(ChangePin(2, "wrong-so", "4321"), TR_PIN_INCORRECT);
  // The SO PIN is verified first, and its failure ends the call before anything is written.
  EXPECT_EQ(Commands(), std::vector<std::string>{"0020000110" + PinDigestHex("wrong-so")});
  EXPECT_EQ(CardCounter(0), 0x30);
}

// WRITE KEY carries its record encrypted under the maintenance key.
std::vector<uint8_t> DecryptKeyRecord(const std::string& command) {
  const std::vector<uint8_t> bytes = Bytes(command);
  const std::ptrdiff_t p3 = bytes.at(4);
  const std::vector<uint8_t> cryptogram(bytes.begin() + 5, bytes.begin() + 5 + (p3 - 4));
  std::vector<uint8_t> plain(cryptogram.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  int final = 0;
  EVP_DecryptInit_ex(ctx, EVP_des_ede_ecb(), nullptr, tkr9k_config::kMaintainKey, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, plain.data(), &length, cryptogram.data(), static_cast<int>(cryptogram.size()));
  EVP_DecryptFinal_ex(ctx, plain.data() + length, &final);
  EVP_CIPHER_CTX_free(ctx);
  plain.resize(length + final);
  return plain;
}

TEST_F(PinTest, UnblockingWritesAFreshRetryCounter) {
  StartInApp();
  for (int i = 0; i < 4; ++i) VerifyUserPin("9999");
  ClearTrace();
  ASSERT_EQ(ChangePin(2, kSoPin, "4321"), TR_OK);
  const std::vector<std::string> commands = CommandsWithoutChallenges();
  ASSERT_FALSE(commands.empty());
  // The key write is the last command of the unblocking, after the SO PIN check.
  const std::string& writeKey = commands.back();
  ASSERT_EQ(writeKey.substr(0, 10), "84F48B001C");  // 19 bytes encrypted to 24, plus the MAC
  // Lc, retry byte 0x33 (three of three tries), 00, digest, then the 80 padding.
  EXPECT_EQ(Hex(DecryptKeyRecord(writeKey)), "123300" + PinDigestHex("4321") + "8000000000");
  EXPECT_EQ(CardCounter(0), 0x33);
  EXPECT_EQ(VerifyUserPin("4321"), TR_OK);
  // The former PIN has to fail, which shows that the PIN was replaced and not just unblocked.
  EXPECT_EQ(VerifyUserPin(kUserPin), TR_PIN_INCORRECT);
}

TEST_F(PinTest, InitPinChecksTheSoPinFirst) {
  StartInApp();
  const auto init = [this](const std::string& so, const std::string& user) {
    return TSPInitPin(m_handle, reinterpret_cast<const uint8_t*>(so.data()), static_cast<uint32_t>(so.size()),
                      reinterpret_cast<const uint8_t*>(user.data()), static_cast<uint32_t>(user.size()));
  };
  EXPECT_EQ(init("bad", "2222"), TR_PIN_INCORRECT);
  // The old user PIN still works, so the refused call changed nothing.
  EXPECT_EQ(VerifyUserPin(kUserPin), TR_OK);
  EXPECT_EQ(init(kSoPin, "2222"), TR_OK);
  EXPECT_EQ(VerifyUserPin("2222"), TR_OK);
  EXPECT_EQ(TSPInitPin(m_handle, nullptr, 3, reinterpret_cast<const uint8_t*>("1"), 1), TR_ARGUMENTS_BAD);
}

TEST_F(PinTest, ArgumentChecksSendNothing) {
  StartInApp();
  const uint8_t pin[] = {'1'};
  EXPECT_EQ(TSPVerifyPin(m_handle, 2, pin, 1), TR_ARGUMENTS_BAD);
  EXPECT_EQ(TSPVerifyPin(m_handle, 0, pin, 0), TR_ARGUMENTS_BAD);
  EXPECT_EQ(TSPChangePin(m_handle, 3, pin, 1, pin, 1), TR_ARGUMENTS_BAD);
  EXPECT_EQ(TSPChangePin(m_handle, 0, nullptr, 1, pin, 1), TR_ARGUMENTS_BAD);
  EXPECT_EQ(TSPChangePin(m_handle, 0, pin, 1, pin, 0), TR_ARGUMENTS_BAD);
  // An empty trace shows that the selectors, null pointers and zero lengths above were refused
  // before any command went out.
  EXPECT_TRUE(Commands().empty());
}

TEST_F(PinTest, PinOperationsNeedTheApplication) {
  CreateToken(USBSIM_PERSONALISED);
  // Opening the token does not select the application; TSPChangeToPKIApp does, and it is left out
  // here on purpose.
  Open();
  EXPECT_EQ(VerifyUserPin(kUserPin), TR_APP_NOT_SELECTED);
  EXPECT_EQ(ChangePin(0, kUserPin, "1111"), TR_APP_NOT_SELECTED);
}

}  // namespace
}  // namespace card_test
