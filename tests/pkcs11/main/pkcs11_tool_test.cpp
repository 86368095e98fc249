// SPDX-License-Identifier: Apache-2.0
// OpenSC's pkcs11-tool, a client written elsewhere, loading the module built
// for installation, with the virtual USB bus preloaded in front of libusb.
#include <fstream>
#include <string>

#include "client_fixture.h"

namespace p11_test {
namespace {

using tokra_test::CommandRun;
using tokra_test::RunCommand;

class Pkcs11Tool : public ClientTest {
 protected:
  Pkcs11Tool() : ClientTest({"pkcs11-tool"}) {}

  CommandRun Tool(const std::string& arguments) {
    return Run(std::string("pkcs11-tool --module ") + kModulePath + " " + arguments);
  }
};

TEST_F(Pkcs11Tool, ListsTheTokensWithLabelsSerialsAndPinState) {
  const uint8_t serial[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  usbsim_personalisation alice{};
  alice.label = "Alice";
  alice.serial = serial;
  AddToken(&alice);
  usbsim_personalisation bob{};
  bob.label = "Bob";
  bob.user_tries = 0x31;
  AddToken(&bob);

  const CommandRun slots = Tool("--list-slots");
  ASSERT_EQ(slots.status, 0) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "Slot 0 (0x1): Tokra9000 USB Reader 1")) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "token label        : Alice")) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "serial num         : FEDCBA9876543210")) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "token flags        : login required, rng, token initialized, PIN initialized\n"))
      << slots.output;
  EXPECT_TRUE(Contains(slots.output, "token label        : Bob")) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "user PIN count low, final user PIN try")) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "Slot 3 (0x4): Tokra9000 USB Reader 4\n  (empty)")) << slots.output;

  const CommandRun tokens = Tool("--list-token-slots");
  ASSERT_EQ(tokens.status, 0) << tokens.output;
  EXPECT_FALSE(Contains(tokens.output, "(empty)")) << tokens.output;
  const CommandRun info = Tool("--show-info");
  EXPECT_TRUE(Contains(info.output, "Tokra9000 PKCS#11 module (ver 1.0)")) << info.output;
  const CommandRun mechanisms = Tool("--list-mechanisms");
  EXPECT_TRUE(Contains(mechanisms.output, "RSA-PKCS-KEY-PAIR-GEN, keySize={512,2048}, hw, generate_key_pair"))
      << mechanisms.output;
}

TEST_F(Pkcs11Tool, ChangesBothPins) {
  AddToken();
  const CommandRun user = Tool("--login --pin " + std::string(kUserPin) + " --change-pin --new-pin 5678");
  ASSERT_EQ(user.status, 0) << user.output;
  const CommandRun oldPin = Tool("--login --pin " + std::string(kUserPin) + " --change-pin --new-pin 1111");
  EXPECT_TRUE(Contains(oldPin.output, "CKR_PIN_INCORRECT")) << oldPin.output;
  EXPECT_EQ(Tool("--login --pin 5678 --change-pin --new-pin 1111").status, 0);

  const CommandRun so =
      Tool("--login --login-type so --so-pin " + std::string(kSoPin) + " --change-pin --new-pin 87654321");
  ASSERT_EQ(so.status, 0) << so.output;
  EXPECT_EQ(Tool("--login --login-type so --so-pin 87654321 --change-pin --new-pin 11223344").status, 0);
}

TEST_F(Pkcs11Tool, WrongPinsBlockTheUserPin) {
  AddToken();
  for (int i = 0; i < 3; ++i) Tool("--login --pin 0000 --change-pin --new-pin 1111");
  const CommandRun info = Tool("--list-token-slots");
  EXPECT_TRUE(Contains(info.output, "user PIN locked")) << info.output;
  const CommandRun right = Tool("--login --pin " + std::string(kUserPin) + " --change-pin --new-pin 1111");
  EXPECT_TRUE(Contains(right.output, "CKR_PIN_LOCKED")) << right.output;
}

TEST_F(Pkcs11Tool, UnblocksTheUserPinAndInitialisesTheToken) {
  AddToken();
  for (int i = 0; i < 3; ++i) Tool("--login --pin 0000 --change-pin --new-pin 1111");
  const CommandRun unblocked =
      Tool("--init-pin --login --login-type so --so-pin " + std::string(kSoPin) + " --new-pin 97531");
  ASSERT_EQ(unblocked.status, 0) << unblocked.output;
  EXPECT_EQ(Tool("--login --pin 97531 --change-pin --new-pin 1111").status, 0);

  const CommandRun initialised = Tool("--init-token --so-pin " + std::string(kSoPin) + " --label Reissued");
  ASSERT_EQ(initialised.status, 0) << initialised.output;
  const CommandRun slots = Tool("--list-token-slots");
  EXPECT_TRUE(Contains(slots.output, "token label        : Reissued")) << slots.output;
  const CommandRun wrongSo = Tool("--init-token --so-pin 11111111 --label Nope");
  EXPECT_TRUE(Contains(wrongSo.output, "CKR_PIN_INCORRECT")) << wrongSo.output;
  EXPECT_EQ(Tool("--login --pin 1111 --change-pin --new-pin 2222").status, 0);
}

// Objects written, listed, read and deleted by a client written elsewhere.
TEST_F(Pkcs11Tool, WritesListsReadsAndDeletesObjects) {
  AddToken();
  const std::string key = Dir() + "/key.pem";
  const std::string certificate = Dir() + "/certificate.der";
  const CommandRun made = RunCommand("openssl req -x509 -newkey rsa:1024 -nodes -days 2 -subj /CN=Tool -keyout " + key +
                                     " -outform DER -out " + certificate);
  ASSERT_EQ(made.status, 0) << made.output;
  std::ofstream(Dir() + "/data.bin") << "hello";
  const std::string login = "--login --pin " + std::string(kUserPin) + " ";
  const CommandRun written = Tool(login + "--write-object " + certificate + " --type cert --id 0102 --label ToolCert");
  ASSERT_EQ(written.status, 0) << written.output;
  ASSERT_EQ(Tool("--write-object " + Dir() + "/data.bin --type data --label ToolData").status, 0);
  const CommandRun imported = Tool(login + "--write-object " + key + " --type privkey --id 0102 --label ToolKey");
  ASSERT_EQ(imported.status, 0) << imported.output;

  const CommandRun publicList = Tool("--list-objects");
  EXPECT_TRUE(Contains(publicList.output, "Certificate Object; type = X.509 cert\n  label:      ToolCert"))
      << publicList.output;
  EXPECT_TRUE(Contains(publicList.output, "label:          'ToolData'")) << publicList.output;
  EXPECT_FALSE(Contains(publicList.output, "Private Key Object")) << publicList.output;
  const CommandRun privateList = Tool(login + "--list-objects --type privkey");
  EXPECT_TRUE(Contains(privateList.output, "label:      ToolKey")) << privateList.output;
  EXPECT_TRUE(Contains(privateList.output, "Usage:      decrypt, sign")) << privateList.output;

  const std::string copy = Dir() + "/copy.der";
  ASSERT_EQ(Tool("--read-object --type cert --id 0102 --output-file " + copy).status, 0);
  EXPECT_EQ(RunCommand("cmp " + copy + " " + certificate).status, 0);
  ASSERT_EQ(Tool("--delete-object --type data --label ToolData").status, 0);
  EXPECT_FALSE(Contains(Tool("--list-objects").output, "ToolData"));
}

}  // namespace
}  // namespace p11_test
