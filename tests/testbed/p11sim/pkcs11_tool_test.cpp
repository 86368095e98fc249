// SPDX-License-Identifier: Apache-2.0
// OpenSC's pkcs11-tool, a client written elsewhere, driving the module.
#include "demo_scenario.h"
#include "scenario/scenario_file.h"
#include "shell_command.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace p11sim_test {
namespace {

using ToolRun = tokra_test::CommandRun;
using tokra_test::RunCommand;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each Tool call is a separate process that loads the module afresh, so a change made by one call
// reaches the next only through the scenario file. googletest builds a new fixture for each test,
// which gives each test its own directory and file.
class Pkcs11Tool : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef P11SIM_SANITIZED
    GTEST_SKIP() << "pkcs11-tool cannot load a sanitizer-instrumented module";
#endif
    // The shell's "command -v" exits non-zero when the name is not found. A skip raised in SetUp
    // also keeps the test body from running.
    if (RunCommand("command -v pkcs11-tool").status != 0) GTEST_SKIP() << "pkcs11-tool is not installed";
    scenario_ = directory_.File("scenario");
    std::string error;
    ASSERT_TRUE(p11sim::SaveScenarioFile(scenario_, DemoScenario(), error)) << error;
  }

  ToolRun Tool(const std::string& arguments) {
    // The assignments before the command apply to that one child process and leave the environment
    // of the test itself alone. P11SIM_MODULE must be a string literal, because it is joined to
    // its neighbours at compile time. The arguments reach the shell unquoted, so they are split at
    // blanks.
    return RunCommand("P11SIM_CONTROL=off P11SIM_SCENARIO=" + scenario_ + " pkcs11-tool --module " P11SIM_MODULE " " +
                      arguments);
  }

  // Reads the file from disk at each call, so a test sees what the last tool process stored, not
  // an earlier copy.
  p11sim::Scenario Saved() {
    p11sim::Scenario scenario;
    std::string error;
    // ASSERT_TRUE would not compile here, because the fatal macros need a function that returns
    // void.
    EXPECT_TRUE(p11sim::LoadScenarioFile(scenario_, scenario, error)) << error;
    return scenario;
  }

  std::string WriteCertificate() {
    std::string der = directory_.File("cert.der");
    // With -nodes the private key is written unencrypted and openssl asks for no passphrase, which
    // would block an unattended run. The subject CN=Alice is the one the listing test looks for.
    ToolRun made = RunCommand("openssl req -x509 -newkey rsa:1024 -nodes -keyout " + directory_.Path() +
                              "/key.pem -subj /CN=Alice -days 5 -outform DER -out " + der);
    EXPECT_EQ(made.status, 0) << made.output;
    return der;
  }

  TempDir directory_;
  std::string scenario_;
};

TEST_F(Pkcs11Tool, ListsSlotsAndShowsTokenInfo) {
  ToolRun slots = Tool("--list-slots");
  ASSERT_EQ(slots.status, 0) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "Slot 0 (0x0): Tokra USB Key Reader 0")) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "token label        : Demo Token")) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "pin min/max        : 4/16")) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "Slot 1 (0x1): Tokra USB Key Reader 1")) << slots.output;
  ToolRun mechanisms = Tool("--list-mechanisms");
  // No slot is named, so pkcs11-tool takes the first one that holds a token.
  EXPECT_TRUE(Contains(mechanisms.output, "RSA-PKCS-KEY-PAIR-GEN, keySize={1024,2048}")) << mechanisms.output;
}

TEST_F(Pkcs11Tool, WritesListsAndDeletesACertificate) {
  std::string der = WriteCertificate();
  ToolRun written =
      Tool("--login --pin " + kUserPin + " --write-object " + der + " --type cert --id 0a0b --label alice-cert");
  ASSERT_EQ(written.status, 0) << written.output;
  // Checking the file shows that the certificate outlived the process that wrote it. The --id
  // value is hex, so 0a0b is the two bytes 0x0a and 0x0b.
  ASSERT_EQ(Saved().slots[0].token->objects.size(), 1u);
  // This call has no --login, so the certificate must be visible in a public session.
  ToolRun listed = Tool("--list-objects");
  EXPECT_TRUE(Contains(listed.output, "label:      alice-cert")) << listed.output;
  EXPECT_TRUE(Contains(listed.output, "subject:    DN: CN=Alice")) << listed.output;
  EXPECT_TRUE(Contains(listed.output, "ID:         0a0b")) << listed.output;
  ToolRun deleted = Tool("--login --pin " + kUserPin + " --delete-object --type cert --id 0a0b");
  ASSERT_EQ(deleted.status, 0) << deleted.output;
  EXPECT_TRUE(Saved().slots[0].token->objects.empty());
  EXPECT_FALSE(Contains(Tool("--list-objects").output, "alice-cert"));
}

TEST_F(Pkcs11Tool, ChangesTheUserPin) {
  ToolRun changed = Tool("--login --pin " + kUserPin + " --change-pin --new-pin 5678");
  ASSERT_EQ(changed.status, 0) << changed.output;
  // The old PIN is tried in a new process, so the refusal shows that the change was saved.
  ToolRun oldPin = Tool("--login --pin " + kUserPin + " --list-objects");
  EXPECT_NE(oldPin.status, 0);
  EXPECT_TRUE(Contains(oldPin.output, "CKR_PIN_INCORRECT")) << oldPin.output;
  EXPECT_EQ(Tool("--login --pin 5678 --list-objects").status, 0);
}

TEST_F(Pkcs11Tool, WrongPinsLockTheToken) {
  // Each attempt is its own process, so the token locks only if the count of failed tries is
  // stored between runs. The results are ignored because just the final state matters.
  for (int i = 0; i < 3; ++i) Tool("--login --pin 0000 --list-objects");
  ToolRun info = Tool("--list-token-slots");
  EXPECT_TRUE(Contains(info.output, "user PIN locked")) << info.output;
  // Even the right PIN is refused now, and with a code different from that of a wrong PIN.
  EXPECT_TRUE(Contains(Tool("--login --pin " + kUserPin + " --list-objects").output, "CKR_PIN_LOCKED"));
}

TEST_F(Pkcs11Tool, InitialisesTheTokenAndItsUserPin) {
  std::string der = WriteCertificate();
  // Puts an object on the token so that the later check for an empty object list proves that
  // initialising erased it.
  ASSERT_EQ(Tool("--login --pin " + kUserPin + " --write-object " + der + " --type cert --id 01").status, 0);
  ToolRun initialised = Tool("--init-token --so-pin " + kSoPin + " --label Reissued");
  ASSERT_EQ(initialised.status, 0) << initialised.output;
  // Initialising leaves the token without a user PIN, so the SO has to log in and set one before a
  // user login can work.
  ToolRun pin = Tool("--init-pin --login --login-type so --so-pin " + kSoPin + " --new-pin 97531");
  ASSERT_EQ(pin.status, 0) << pin.output;
  p11sim::Scenario saved = Saved();
  EXPECT_EQ(p11sim::LabelText(saved.slots[0].token->label), "Reissued");
  EXPECT_TRUE(saved.slots[0].token->objects.empty());
  EXPECT_EQ(Tool("--login --pin 97531 --list-objects").status, 0);
  ToolRun wrongSo = Tool("--init-token --so-pin 11111111 --label Nope");
  EXPECT_TRUE(Contains(wrongSo.output, "CKR_PIN_INCORRECT")) << wrongSo.output;
}

TEST_F(Pkcs11Tool, GeneratesAKeyPairThatSignsWhatOpensslVerifies) {
  // The id is hex again: 42 means the single byte 0x42.
  ToolRun generated = Tool("--login --pin " + kUserPin + " --keypairgen --key-type rsa:1024 --id 42 --label gen");
  ASSERT_EQ(generated.status, 0) << generated.output;
  // pkcs11-tool prints "local" for a key whose CKA_LOCAL attribute is set, that is, one generated
  // on the token.
  EXPECT_TRUE(Contains(generated.output, "local")) << generated.output;
  const std::string dir = directory_.Path();
  directory_.Write("data", "challenge");
  ASSERT_EQ(Tool("--read-object --type pubkey --id 42 -o " + dir + "/pub.der").status, 0);
  // PKCS #1 v1.5 is the default padding of openssl for RSA and needs no options. PSS must be asked
  // for, with a salt of 32 bytes, the length of a SHA-256 digest.
  const struct {
    const char* mechanism;
    const char* verifyOptions;
  } cases[] = {{"SHA256-RSA-PKCS", ""},
               {"SHA256-RSA-PKCS-PSS", "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32"}};
  for (const auto& c : cases) {
    // Both cases write to the same sig file, so each signature has to be verified before the next
    // one replaces it.
    ToolRun sign = Tool("--login --pin " + kUserPin + " --sign --mechanism " + c.mechanism + " --id 42 -i " + dir +
                        "/data -o " + dir + "/sig");
    ASSERT_EQ(sign.status, 0) << sign.output;
    // openssl exits with zero only when the signature verifies, so the status alone decides the
    // case.
    ToolRun verify = RunCommand("openssl dgst -sha256 -verify " + dir + "/pub.der -keyform DER " + c.verifyOptions +
                                " -signature " + dir + "/sig " + dir + "/data");
    EXPECT_EQ(verify.status, 0) << c.mechanism << "\n" << verify.output;
  }
}

}  // namespace
}  // namespace p11sim_test
