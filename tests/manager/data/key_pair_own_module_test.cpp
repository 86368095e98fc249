// SPDX-License-Identifier: Apache-2.0
// A key pair made on the virtual token's card through the project's own module, and a
// certificate request the card signs for it, which openssl verifies.
#include <gtest/gtest.h>

#include "import/impcer.h"
#include "key_pair_driver.h"
#include "support/data_panel_driver.h"
#include "support/own_module.h"

namespace {

using ownmodule::kAliceSlot;

// Follows one key pair through its whole life on the virtual token: generation, certificate
// requests, a certificate from a test CA, import and self-test. The windows are driven through the
// drive helpers, while openssl checks the requests and plays the CA. The steps build on each
// other, since the id and handles from the generation are what later steps compare with.
class OwnModuleKeyPair : public OwnModuleWindow {};

TEST_F(OwnModuleKeyPair, RequestForAPairMadeOnTheCardVerifies) {
  OpenWindow();
  ASSERT_EQ(LoginUser(kAliceSlot), CKR_OK);
  Select(kAliceSlot);
  // Created before the first window opens, because the messages it collects are compared as a
  // whole at the end.
  drive::MessageAnswers answers(wxOK);
  const drive::KeyPairRun run = drive::GenerateKeyPair(Tree(), 1, "Card Pair", "");
  ASSERT_TRUE(run.outcome);
  ASSERT_EQ(run.outcome->failed, tokra::KeyPairStep::kNone) << run.outcome->rv;
  // The id field was left empty, and the pair still gets an id of 20 bytes.
  EXPECT_EQ(run.outcome->id.size(), 20u);

  SelectDataManagement(kAliceSlot);
  wxDataMgrPanel& panel = *Tree().DataMgrPanel();
  // The request command works on the selected object, so the private key is selected first.
  drive::SelectObjectOfClass(panel, CKO_PRIVATE_KEY);
  TempDir folder;
  // Both rounds save to the same path, so the CA below signs the request from the second one.
  for (const auto& [scheme, algorithm] : {std::pair{0, "sha256WithRSAEncryption"}, std::pair{1, "rsassaPss"}}) {
    drive::MakeRequest(panel, folder.File("card.csr"), scheme);
    drive::CheckRequest(folder.File("card.csr"), "Card Pair", algorithm, Record(kAliceSlot),
                        run.outcome->handles.publicKey);
  }
  // A CA signs the request; the certificate imported for it joins the pair's group.
  drive::Openssl("req -x509 -newkey rsa:2048 -nodes -subj /CN=Test-CA -days 2 -keyout '" + folder.File("ca.key") +
                 "' -out '" + folder.File("ca.crt") + "'");
  drive::Openssl("x509 -req -in '" + folder.File("card.csr") + "' -CA '" + folder.File("ca.crt") + "' -CAkey '" +
                 folder.File("ca.key") + "' -set_serial 3 -days 1 -outform DER -out '" + folder.File("card.cer") + "'");
  CK_SESSION_HANDLE session = 0;
  ASSERT_EQ(Record(kAliceSlot).GetSession(&session), CKR_OK);
  CImportCer importer({}, [] { return true; });
  ASSERT_EQ(importer.ImportFromFile(tokra::ProcessFunctionList(), session, 1 << 20, folder.File("card.cer")), 0);
  // The object list is read again before the snapshot so that it includes the imported
  // certificate.
  ASSERT_TRUE(Record(kAliceSlot).LoadObjects());
  std::vector<std::vector<CK_BYTE>> certificateIds;
  for (const ObjectEntry& entry : Record(kAliceSlot).Snapshot().objects) {
    if (entry.objectClass == CKO_CERTIFICATE && entry.label.find("Card Pair") != std::string::npos) {
      certificateIds.push_back(entry.id);
    }
  }
  // Exactly one certificate may match, and it must carry the pair's id.
  EXPECT_EQ(certificateIds, (std::vector<std::vector<CK_BYTE>>{run.outcome->id}));

  panel.ObjectMenu().Run(tokra::ObjectCommand::kSelfTest);
  // Comparing the full list also proves that no other message appeared. The saved text occurs
  // twice, once for each scheme.
  EXPECT_EQ(
      drive::Texts(answers.shown),
      (std::vector<std::string>{
          "The key pair was generated.", "The certificate request was saved.", "The certificate request was saved.",
          "Self-test passed: the token signed a fresh challenge and the signature verified with the public key."}));
}

}  // namespace
