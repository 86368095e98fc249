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

// Each run of a tool is a command of its own that loads the module afresh. Logins and sessions end
// with it, and only what the token stores carries over to the next run, so the tests repeat the
// login options each time.
class Pkcs11Tool : public ClientTest {
 protected:
  Pkcs11Tool() : ClientTest({"pkcs11-tool"}) {}

  CommandRun Tool(const std::string& arguments) {
    return Run(std::string("pkcs11-tool --module ") + kModulePath + " " + arguments);
  }
  // GnuTLS's tool, which loads the module as its only provider.
  CommandRun P11Tool(const std::string& arguments) {
    // With --batch p11tool asks no questions, so a missing PIN shows up as a failure and not as a
    // prompt that waits for input.
    return Run(std::string("p11tool --batch --provider ") + kModulePath + " " + arguments);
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
  // With this value pkcs11-tool has to print the low-count and final-try flags for Bob, which are
  // checked below.
  bob.user_tries = 0x31;
  AddToken(&bob);

  const CommandRun slots = Tool("--list-slots");
  ASSERT_EQ(slots.status, 0) << slots.output;
  // The tool prints its own index from 0 and then the module's slot ID, which starts at 1. The
  // reader's name carries the same number as the ID.
  EXPECT_TRUE(Contains(slots.output, "Slot 0 (0x1): Tokra9000 USB Reader 1")) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "token label        : Alice")) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "serial num         : FEDCBA9876543210")) << slots.output;
  // The line break belongs to the expected text: nothing may follow the last flag, so Alice's
  // token shows no warning about PIN tries.
  EXPECT_TRUE(Contains(slots.output, "token flags        : login required, rng, token initialized, PIN initialized\n"))
      << slots.output;
  EXPECT_TRUE(Contains(slots.output, "token label        : Bob")) << slots.output;
  EXPECT_TRUE(Contains(slots.output, "user PIN count low, final user PIN try")) << slots.output;
  // The slot with ID 4 has no token and is listed all the same, as --list-slots shows empty slots
  // too. The listing by --list-token-slots below must leave them out.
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
  // The old PIN must no longer work. This costs one try, and the run below shows that the new PIN
  // is still accepted after it.
  const CommandRun oldPin = Tool("--login --pin " + std::string(kUserPin) + " --change-pin --new-pin 1111");
  EXPECT_TRUE(Contains(oldPin.output, "CKR_PIN_INCORRECT")) << oldPin.output;
  EXPECT_EQ(Tool("--login --pin 5678 --change-pin --new-pin 1111").status, 0);

  const CommandRun so =
      Tool("--login --login-type so --so-pin " + std::string(kSoPin) + " --change-pin --new-pin 87654321");
  ASSERT_EQ(so.status, 0) << so.output;
  // Logging in with the SO PIN just set proves that the change reached the token and did not
  // merely report success.
  EXPECT_EQ(Tool("--login --login-type so --so-pin 87654321 --change-pin --new-pin 11223344").status, 0);
}

TEST_F(Pkcs11Tool, WrongPinsBlockTheUserPin) {
  AddToken();
  // The results are not checked here, as each of these runs is meant to fail. What counts is the
  // state of the token after the third.
  for (int i = 0; i < 3; ++i) Tool("--login --pin 0000 --change-pin --new-pin 1111");
  const CommandRun info = Tool("--list-token-slots");
  EXPECT_TRUE(Contains(info.output, "user PIN locked")) << info.output;
  // The right PIN is refused as well, and with CKR_PIN_LOCKED instead of CKR_PIN_INCORRECT, so the
  // client can tell a blocked PIN from a wrong one.
  const CommandRun right = Tool("--login --pin " + std::string(kUserPin) + " --change-pin --new-pin 1111");
  EXPECT_TRUE(Contains(right.output, "CKR_PIN_LOCKED")) << right.output;
}

TEST_F(Pkcs11Tool, UnblocksTheUserPinAndInitialisesTheToken) {
  AddToken();
  for (int i = 0; i < 3; ++i) Tool("--login --pin 0000 --change-pin --new-pin 1111");
  // The SO logs in and sets a new user PIN, which also lifts the block left by the three wrong
  // tries.
  const CommandRun unblocked =
      Tool("--init-pin --login --login-type so --so-pin " + std::string(kSoPin) + " --new-pin 97531");
  ASSERT_EQ(unblocked.status, 0) << unblocked.output;
  // Proves that 97531 works, and leaves 1111 as the user PIN for the last step of the test.
  EXPECT_EQ(Tool("--login --pin 97531 --change-pin --new-pin 1111").status, 0);

  const CommandRun initialised = Tool("--init-token --so-pin " + std::string(kSoPin) + " --label Reissued");
  ASSERT_EQ(initialised.status, 0) << initialised.output;
  const CommandRun slots = Tool("--list-token-slots");
  EXPECT_TRUE(Contains(slots.output, "token label        : Reissued")) << slots.output;
  // A wrong SO PIN must stop the initialisation.
  const CommandRun wrongSo = Tool("--init-token --so-pin 11111111 --label Nope");
  EXPECT_TRUE(Contains(wrongSo.output, "CKR_PIN_INCORRECT")) << wrongSo.output;
  // The user PIN set before the token was initialised is still valid, so initialising with a new
  // label keeps it.
  EXPECT_EQ(Tool("--login --pin 1111 --change-pin --new-pin 2222").status, 0);
}

// Objects written, listed, read and deleted by a client written elsewhere.
TEST_F(Pkcs11Tool, WritesListsReadsAndDeletesObjects) {
  AddToken();
  const std::string key = Dir() + "/key.pem";
  const std::string certificate = Dir() + "/certificate.der";
  // Makes a key and a self-signed certificate. The certificate is written as DER, so the copy read
  // back from the token can be compared with the file byte for byte.
  const CommandRun made = RunCommand("openssl req -x509 -newkey rsa:1024 -nodes -days 2 -subj /CN=Tool -keyout " + key +
                                     " -outform DER -out " + certificate);
  ASSERT_EQ(made.status, 0) << made.output;
  // The stream is a temporary that closes at the end of this statement, so the data is in the file
  // before the tool reads it.
  std::ofstream(Dir() + "/data.bin") << "hello";
  const std::string login = "--login --pin " + std::string(kUserPin) + " ";
  const CommandRun written = Tool(login + "--write-object " + certificate + " --type cert --id 0102 --label ToolCert");
  ASSERT_EQ(written.status, 0) << written.output;
  // Written without a login, unlike the certificate and the key: a public data object needs none.
  ASSERT_EQ(Tool("--write-object " + Dir() + "/data.bin --type data --label ToolData").status, 0);
  // The key gets the same ID as the certificate, which is how PKCS #11 clients find the key that
  // belongs to a certificate.
  const CommandRun imported = Tool(login + "--write-object " + key + " --type privkey --id 0102 --label ToolKey");
  ASSERT_EQ(imported.status, 0) << imported.output;

  const CommandRun publicList = Tool("--list-objects");
  EXPECT_TRUE(Contains(publicList.output, "Certificate Object; type = X.509 cert\n  label:      ToolCert"))
      << publicList.output;
  EXPECT_TRUE(Contains(publicList.output, "label:          'ToolData'")) << publicList.output;
  // Without a login the private key must stay hidden, while the certificate and the data object
  // are listed. The next run logs in and has to find the key.
  EXPECT_FALSE(Contains(publicList.output, "Private Key Object")) << publicList.output;
  const CommandRun privateList = Tool(login + "--list-objects --type privkey");
  EXPECT_TRUE(Contains(privateList.output, "label:      ToolKey")) << privateList.output;
  EXPECT_TRUE(Contains(privateList.output, "Usage:      decrypt, sign")) << privateList.output;

  const std::string copy = Dir() + "/copy.der";
  // Reading a certificate needs no login. The file it writes must equal the one that was stored.
  ASSERT_EQ(Tool("--read-object --type cert --id 0102 --output-file " + copy).status, 0);
  EXPECT_EQ(RunCommand("cmp " + copy + " " + certificate).status, 0);
  ASSERT_EQ(Tool("--delete-object --type data --label ToolData").status, 0);
  EXPECT_FALSE(Contains(Tool("--list-objects").output, "ToolData"));
}

// pkcs11-tool generates a key pair on the token and passes its own test of
// it: signatures, verification, decryption and random numbers.
TEST_F(Pkcs11Tool, GeneratesAKeyPairAndPassesItsOwnTest) {
  AddToken().Set("keygen_ms", 0);
  const CommandRun generated =
      Tool("--login --pin " + std::string(kUserPin) + " --keypairgen --key-type rsa:1024 --id 01 --label generated");
  ASSERT_EQ(generated.status, 0) << generated.output;
  // A separate run, so the key pair is found again on the token and not in the memory of the
  // process that made it.
  const CommandRun test = Tool("--login --pin " + std::string(kUserPin) + " --test");
  EXPECT_EQ(test.status, 0) << test.output;
  // The tool's own summary is checked besides its exit status.
  EXPECT_TRUE(Contains(test.output, "No errors")) << test.output;
}

// A certificate and its private key made by openssl, written to the token,
// sign what openssl verifies, verify, and decrypt what openssl encrypted.
TEST_F(Pkcs11Tool, SignsVerifiesAndDecryptsWithAWrittenKey) {
  AddToken();
  const std::string dir = Dir();
  // The steps are joined by &&, so the first failure ends the chain and shows in the status. The
  // secret is encrypted with OAEP using SHA-256 for both the hash and MGF1, and the decryption at
  // the end of the test has to name the same two.
  const CommandRun made = RunCommand(
      "cd " + dir +
      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -subj /CN=Tool "
      "-days 1 2>&1 && openssl x509 -in cert.pem -outform DER -out cert.der && openssl pkey -in key.pem -outform DER "
      "-out key.der && openssl pkey -in key.pem -pubout -out pub.pem && openssl pkey -in key.pem -pubout -outform DER "
      "-out pub.der && head -c 1000 /dev/urandom > data && head -c 32 /dev/urandom > secret && openssl pkeyutl "
      "-encrypt -pubin -inkey pub.pem -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt "
      "rsa_mgf1_md:sha256 -in secret -out secret.enc");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string login = "--login --pin " + std::string(kUserPin) + " ";
  // All three objects get the ID 02. The later commands give only that ID, and the operation
  // decides whether the private or the public key is used.
  for (const char* type : {"cert", "privkey", "pubkey"}) {
    const std::string file = std::string(type) == "cert"      ? "cert.der"
                             : std::string(type) == "privkey" ? "key.der"
                                                              : "pub.der";
    const CommandRun written =
        Tool(login + "--write-object " + dir + "/" + file + " --type " + type + " --id 02 --label written");
    ASSERT_EQ(written.status, 0) << type << ": " << written.output;
  }

  const CommandRun signedData =
      Tool(login + "--sign -m SHA256-RSA-PKCS --id 02 -i " + dir + "/data -o " + dir + "/sig");
  ASSERT_EQ(signedData.status, 0) << signedData.output;
  const CommandRun checked =
      RunCommand("openssl dgst -sha256 -verify " + dir + "/pub.pem -signature " + dir + "/sig " + dir + "/data");
  EXPECT_TRUE(Contains(checked.output, "Verified OK")) << checked.output;
  // Verifying runs without a login, as it needs only the public key.
  const CommandRun verified =
      Tool("--verify -m SHA256-RSA-PKCS --id 02 -i " + dir + "/data --signature-file " + dir + "/sig");
  EXPECT_TRUE(Contains(verified.output, "Signature is valid")) << verified.output;

  // No salt length is given, so the tool picks its own. The check by openssl expects 32 bytes, the
  // length of a SHA-256 hash, and fails with any other.
  const CommandRun pss = Tool(login + "--sign -m SHA256-RSA-PKCS-PSS --id 02 -i " + dir + "/data -o " + dir + "/pss");
  ASSERT_EQ(pss.status, 0) << pss.output;
  const CommandRun pssChecked =
      RunCommand("openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -verify " + dir +
                 "/pub.pem -signature " + dir + "/pss " + dir + "/data");
  EXPECT_TRUE(Contains(pssChecked.output, "Verified OK")) << pssChecked.output;

  // Repeats the hash and the MGF1 hash used for encrypting. With either one different, the OAEP
  // check would fail and there would be no secret to compare.
  const CommandRun decrypted =
      Tool(login + "--decrypt -m RSA-PKCS-OAEP --hash-algorithm SHA256 --mgf MGF1-SHA256 --id 02 -i " + dir +
           "/secret.enc -o " + dir + "/secret.dec");
  ASSERT_EQ(decrypted.status, 0) << decrypted.output;
  EXPECT_EQ(RunCommand("cmp " + dir + "/secret " + dir + "/secret.dec").status, 0);
}

// GnuTLS's p11tool lists the token's objects and signs with a generated key.
TEST_F(Pkcs11Tool, GnuTlsListsTheObjectsAndSigns) {
  // p11tool is optional, so a machine without it skips this test instead of failing it.
  if (RunCommand("command -v p11tool").status != 0) GTEST_SKIP() << "p11tool is not installed";
  AddToken().Set("keygen_ms", 0);
  ASSERT_EQ(Tool("--login --pin " + std::string(kUserPin) + " --keypairgen --key-type rsa:2048 --id 03 --label gnutls")
                .status,
            0);
  // The URL pkcs11: without attributes matches everything on the token, and the PIN is given as an
  // option because nobody is there to type it.
  const CommandRun listed = P11Tool("--login --set-pin=" + std::string(kUserPin) + " --list-all pkcs11:");
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_TRUE(Contains(listed.output, "Label: gnutls")) << listed.output;
  // Here the URL selects the key by its label, gnutls, as given when the pair was generated.
  const CommandRun signs =
      P11Tool("--login --set-pin=" + std::string(kUserPin) + " --test-sign 'pkcs11:object=gnutls'");
  EXPECT_EQ(signs.status, 0) << signs.output;
  // p11tool checks its signature with the public key on the token, so this line shows that both
  // halves of the generated pair are there and match.
  EXPECT_TRUE(Contains(signs.output, "Verifying against public key in the token... ok")) << signs.output;
}

}  // namespace
}  // namespace p11_test
