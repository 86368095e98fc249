// SPDX-License-Identifier: Apache-2.0
// Key pairs made on the stand-in token through the token item's menu (the window, its
// worker thread, the ID named after the public key, a token pulled meanwhile), then
// certificate requests that openssl verifies and the self-test, through the object menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/rsa.h>
#include <wx/evtloop.h>
#include <wx/xrc/xmlres.h>

#include "data/certificate_request_dlg.h"
#include "data/export_formats.h"
#include "data/generate_key_pair_dlg.h"
#include "data/object_export.h"
#include "data/object_menu.h"
#include "logged_in_window.h"
#include "p11sim_control.h"
#include "shell_command.h"
#include "support/data_panel_driver.h"
#include "support/dialog_driver.h"
#include "support/test_certificates.h"
#include "support/token_objects.h"
#include "temp_dir.h"
#include "token/module_binding.h"
#include "token/object_operations.h"

namespace {

using standin::kSecondTokenSlot;

// Runs key pair generation, certificate requests and self-tests through the menus, then checks the
// messages shown and what the token holds. Generate drives the token's menu and leaves the run's
// result in the fixture's fields, which the tests read afterwards. SelectObject then rereads the
// token, so that the object menu acts on what is stored now. The MessageAnswers object has to
// exist before the first command that shows a message, and its record is compared in order. Faults
// are set just before the command they should hit.
class KeyPair : public LoggedInWindow {
 protected:
  void SetUp() override {
    LoggedInWindow::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so it has to be asked for here
    // before the window is used.
    if (HasFatalFailure()) return;
    Select(kSecondTokenSlot);
  }

  // Size index 0 is 1024 bits and 1 is 2048. An empty ID leaves the ID to be derived from the
  // public key. All four result fields are overwritten, so a second call drops the first run's
  // result.
  void Generate(int sizeIndex, const std::string& label, const std::string& id) {
    const drive::KeyPairRun run = drive::GenerateKeyPair(Tree(), sizeIndex, label, id);
    sizes = run.sizes;
    startedRunning = run.startedRunning;
    stayedOpen = run.stayedOpen;
    outcome = run.outcome;
  }

  // Shows the objects, read afresh, and selects the first of the class.
  void SelectObject(CK_OBJECT_CLASS objectClass) {
    SelectDataManagement(kSecondTokenSlot);
    // Filled again so that objects made or destroyed through the token's session since the last
    // fill are shown correctly.
    ASSERT_TRUE(Panel().FillObjectTree(kSecondTokenSlot));
    SelectClass(objectClass);
  }

  wxArrayString sizes;
  bool startedRunning = false;
  // False once the token is reported removed, true after a failure that leaves the token in place.
  bool stayedOpen = false;
  // Empty when no generation was started, as when the window refuses the ID.
  std::optional<tokra::KeyPairOutcome> outcome;
};

TEST_F(KeyPair, MakesOneGroupNamedByTheSha1OfThePublicKey) {
  drive::MessageAnswers answers(wxOK);
  Generate(1, "Made here", "");
  // This constructor takes a count and a pointer to C strings; it copies them, so the temporary
  // array need only last for the expression.
  EXPECT_EQ(sizes, (wxArrayString{2, std::array<const char*, 2>{"1024 bits", "2048 bits"}.data()}));
  EXPECT_TRUE(startedRunning);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->failed, tokra::KeyPairStep::kNone);
  EXPECT_EQ(drive::Texts(answers.shown), std::vector<std::string>{"The key pair was generated."});

  SlotRecord& record = Record(kSecondTokenSlot);
  CK_SESSION_HANDLE session = 0;
  ASSERT_EQ(record.GetSession(&session), CKR_OK);
  // Built by hand from the returned handle, with the last two fields empty, so the key is read
  // from the token without relying on the tree.
  const ObjectEntry publicKey{outcome->handles.publicKey, CKO_PUBLIC_KEY, {}, {}};
  const tokra::EvpPkeyPtr key = tokra::ReadPublicKey(tokra::ProcessFunctionList(), session, publicKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
  EXPECT_EQ(outcome->id, tokra::PublicKeyIdentifier(*key));
  // A SHA-1 digest is 20 bytes long.
  EXPECT_EQ(outcome->id.size(), 20u);

  SelectDataManagement(kSecondTokenSlot);
  const std::vector<std::string> lines = drive::TreeLines(Panel());
  // One group line and its two objects. A pair split over two groups would need a second group
  // line. The ASSERT also guards the indexing below.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "  PublicKey");
  EXPECT_EQ(lines[2], "  PrivateKey");
  for (const ObjectEntry& entry : Panel().Objects()) EXPECT_EQ(entry.id, outcome->id);
}

TEST_F(KeyPair, TakesAChosenIdAndRefusesABadOne) {
  drive::MessageAnswers answers(wxOK);
  Generate(0, "", "0a0B");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->id, (std::vector<CK_BYTE>{0x0A, 0x0B}));
  outcome.reset();
  // All three characters are hexadecimal digits, so it is the odd count that gets the ID refused,
  // and no outcome is produced.
  Generate(0, "", "abc");
  EXPECT_FALSE(outcome);
  EXPECT_EQ(drive::Texts(answers.shown),
            (std::vector<std::string>{"The key pair was generated.",
                                      "The ID must be hexadecimal digits, two for each byte."}));
}

TEST_F(KeyPair, ATokenPulledMeanwhileEndsWithTokenIsRemoved) {
  drive::MessageAnswers answers(wxOK);
  // The generation call itself reports the removal, which stands for a token pulled while the
  // worker thread is busy.
  ASSERT_EQ(p11sim_fail_function("C_GenerateKeyPair", CKR_DEVICE_REMOVED, 1), CKR_OK);
  Generate(1, "lost", "");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->rv, CKR_DEVICE_REMOVED);
  EXPECT_FALSE(stayedOpen);
  EXPECT_EQ(drive::Texts(answers.shown), std::vector<std::string>{"Token is removed!"});
}

TEST_F(KeyPair, OtherFailuresNameTheResultAndKeepTheWindowOpen) {
  drive::MessageAnswers answers(wxOK);
  // Any result other than a removal takes the general path: its name goes into the message and the
  // window stays.
  ASSERT_EQ(p11sim_fail_function("C_GenerateKeyPair", CKR_DEVICE_MEMORY, 1), CKR_OK);
  Generate(1, "full", "");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(drive::Texts(answers.shown), std::vector<std::string>{"Generating the key pair failed: CKR_DEVICE_MEMORY"});
  EXPECT_TRUE(stayedOpen);
}

struct RequestCase {
  // Serves both as the suffix of the test's name and as the printed parameter.
  const char* name;
  int scheme;             // the window's choice
  const char* algorithm;  // as `openssl req -text` names it
};

// GoogleTest finds this by argument type; without it a failure would print the struct's raw bytes.
void PrintTo(const RequestCase& entry, std::ostream* out) { *out << entry.name; }

// KeyPair already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Request : public KeyPair, public testing::WithParamInterface<RequestCase> {};

// The request the token signs for a pair made there verifies, and carries the pair's key.
TEST_P(Request, VerifiesWithOpensslAndCarriesTheTokensKey) {
  drive::MessageAnswers answers(wxOK);
  Generate(1, "Erin", "");
  ASSERT_TRUE(outcome);
  SelectObject(CKO_PUBLIC_KEY);
  TempDir folder;
  drive::MakeRequest(Panel(), folder.File("erin.csr"), GetParam().scheme);
  // The handle comes from the generation's outcome, so the request's key is compared with the very
  // pair made above.
  drive::CheckRequest(folder.File("erin.csr"), "Erin", GetParam().algorithm, Record(kSecondTokenSlot),
                      outcome->handles.publicKey);
  EXPECT_EQ(drive::Texts(answers.shown),
            (std::vector<std::string>{"The key pair was generated.", "The certificate request was saved."}));
}

INSTANTIATE_TEST_SUITE_P(Schemes, Request,
                         testing::Values(RequestCase{"Pkcs1", 0, "sha256WithRSAEncryption"},
                                         RequestCase{"Pss", 1, "rsassaPss"}),
                         [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

TEST_F(KeyPair, SelfTestPassesForAPairMadeHere) {
  drive::MessageAnswers answers(wxOK);
  Generate(0, "Frank", "");
  SelectObject(CKO_PRIVATE_KEY);
  Panel().ObjectMenu().Run(tokra::ObjectCommand::kSelfTest);
  // Only the last message counts here, since the generation has already shown one of its own.
  EXPECT_EQ(drive::Texts(answers.shown).back(),
            "Self-test passed: the token signed a fresh challenge and the signature verified with the public key.");
}

TEST_F(KeyPair, SelfTestSaysWhichStepFailed) {
  drive::MessageAnswers answers(wxOK);
  // The private key beside a certificate of another key, and no public key object.
  SlotRecord& record = Record(kSecondTokenSlot);
  // The pair and the certificate below share the ID "mixed", though their keys differ. With the
  // public key object gone, the certificate is the only source of a public key under that ID.
  testobjects::PutKeyPair(record, testcert::Rsa2048Key(), "mixed");
  const testcert::KeyPtr otherKey(EVP_RSA_gen(1024), &EVP_PKEY_free);
  ASSERT_TRUE(otherKey);
  const auto other = testcert::MakeCertificate({{NID_commonName, V_ASN1_UTF8STRING, "Other"}},
                                               {{NID_commonName, V_ASN1_UTF8STRING, "Other"}}, otherKey.get());
  testobjects::PutCertificate(record, other.get(), "mixed");
  SelectObject(CKO_PUBLIC_KEY);
  CK_SESSION_HANDLE session = 0;
  ASSERT_EQ(record.GetSession(&session), CKR_OK);
  // The selected entry is still the public key picked just above. Destroying it on the token
  // leaves the tree out of date until the next SelectObject.
  ASSERT_EQ(tokra::DestroyObject(tokra::ProcessFunctionList(), session, Panel().SelectedEntry()->objectHandle), CKR_OK);
  SelectObject(CKO_PRIVATE_KEY);

  // The fault hits the first run only. The second run does sign, and then fails at verification
  // because the certificate holds another key.
  ASSERT_EQ(p11sim_fail_function("C_SignInit", CKR_DEVICE_ERROR, 1), CKR_OK);
  Panel().ObjectMenu().Run(tokra::ObjectCommand::kSelfTest);
  Panel().ObjectMenu().Run(tokra::ObjectCommand::kSelfTest);
  EXPECT_EQ(drive::Texts(answers.shown),
            (std::vector<std::string>{"Self-test failed: the token did not sign (CKR_DEVICE_ERROR).",
                                      "Self-test failed: the signature does not verify, so the private key does not "
                                      "belong to the public key."}));
}

}  // namespace
