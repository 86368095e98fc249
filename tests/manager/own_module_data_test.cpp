// SPDX-License-Identifier: Apache-2.0
// The data management panel over the project's own module: a PKCS#12 file
// imported, its objects shown, the certificate exported and the group
// deleted, all on the virtual token's card; and a client written elsewhere
// signing with the key tokradmin imported.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "import/certificate_label.h"
#include "shell_command.h"
#include "support/cert_files.h"
#include "support/data_panel_driver.h"
#include "support/own_module.h"
#include "temp_dir.h"
#include "token/module_binding.h"

namespace {

using ownmodule::kAliceSlot;
using tokra_test::CommandRun;
using tokra_test::RunCommand;

// Runs the data management panel against the project's own module and checks each result from more
// than one side. The fixture logs in to one token and selects its data management item, and its
// helpers read the panel's tree as well as the module's objects through the slot's session. The
// first test follows a key pair through import, display, export and deletion, with the free memory
// back at its starting value. The second hands the imported key to another program and lets
// openssl judge the signatures.
class OwnModuleData : public OwnModuleWindow {
 protected:
  void SetUp() override {
    OwnModuleWindow::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow();
    // Login comes before the panel is selected because PKCS#11 shows private objects, such as the
    // imported private key, just to a logged-in user.
    ASSERT_EQ(LoginUser(kAliceSlot), CKR_OK);
    SelectDataManagement(kAliceSlot);
  }

  wxDataMgrPanel& Panel() { return *Tree().dataMgrPanel; }
  void SelectObject(const wxTreeItemId& item) {
    Panel().Tree()->SelectItem(item);
    gui::Pump();
  }
  wxTreeItemId FirstGroup() {
    wxTreeItemIdValue cookie;
    return Panel().Tree()->GetFirstChild(Panel().Tree()->GetRootItem(), cookie);
  }
  wxTreeItemId ItemOfFirstGroup(size_t index) {
    wxTreeItemIdValue cookie;
    wxTreeItemId item = Panel().Tree()->GetFirstChild(FirstGroup(), cookie);
    // The index counts from 0, and the cookie carries the position from one call to the next. Past
    // the last child the item is no longer valid, which ends the loop, and the caller gets that
    // invalid item.
    for (size_t i = 0; i < index && item.IsOk(); ++i) item = Panel().Tree()->GetNextChild(FirstGroup(), cookie);
    return item;
  }
  CK_ULONG FreePublicMemory() {
    // The snapshot holds values read earlier, so the token information is fetched anew first;
    // otherwise a change after an import or a deletion would go unseen.
    Record(kAliceSlot).UpdateTokenInfo();
    return Record(kAliceSlot).Snapshot().freePublicMemory;
  }
  // The objects the module shows the slot's session.
  size_t ObjectsOnTheToken() {
    CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    // A failed session or search also gives 0, so a result of 0 says little unless the same call
    // has found objects before, as it does in the import test.
    if (Record(kAliceSlot).GetSession(&session) != CKR_OK) return 0;
    // An empty template matches every object the session may see. The buffer below limits the
    // count to 16, well above the three objects of one key pair.
    if (p11->C_FindObjectsInit(session, nullptr, 0) != CKR_OK) return 0;
    CK_OBJECT_HANDLE found[16];
    CK_ULONG count = 0;
    p11->C_FindObjects(session, found, 16, &count);
    // A session can run one search at a time, so leaving this one open would make the next
    // C_FindObjectsInit fail.
    p11->C_FindObjectsFinal(session);
    return count;
  }
  // The CKA_ID of the first private key the module shows the slot's session, in hex.
  std::string PrivateKeyIdHex() {
    CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (Record(kAliceSlot).GetSession(&session) != CKR_OK) return "";
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE match{CKA_CLASS, &keyClass, sizeof keyClass};
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    if (p11->C_FindObjectsInit(session, &match, 1) != CKR_OK) return "";
    p11->C_FindObjects(session, &key, 1, &count);
    p11->C_FindObjectsFinal(session);
    // An identifier longer than 64 bytes makes the read fail and gives an empty string. On success
    // the module sets ulValueLen to the real length, which bounds the loop below.
    unsigned char id[64];
    CK_ATTRIBUTE read{CKA_ID, id, sizeof id};
    if (count != 1 || p11->C_GetAttributeValue(session, key, &read, 1) != CKR_OK) return "";
    std::string hex;
    for (CK_ULONG i = 0; i < read.ulValueLen; ++i) {
      // Room for two digits and the terminating zero; the leading zero is kept, so a byte 0x0a
      // becomes "0a" and the digits stay paired.
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", id[i]);
      hex += digits;
    }
    return hex;
  }
};

TEST_F(OwnModuleData, AnImportedKeyPairIsShownExportedAndDeleted) {
  ASSERT_TRUE(drive::TreeLines(Panel()).empty());
  const CK_ULONG freeBefore = FreePublicMemory();
  const drive::ImportRun run = drive::ClickImport(Panel(), certfiles::Path("alice.p12"), "secret");
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.stayedOpen);
  EXPECT_TRUE(gui::TakeMessages().empty());
  std::string label;
  // The expected group name is worked out from the certificate itself, so the test does not depend
  // on how such labels are worded.
  ASSERT_EQ(MakeCertificateLabel(certfiles::CertificateDer("alice"), label), 0);
  EXPECT_EQ(drive::TreeLines(Panel()),
            (std::vector<std::string>{label, "  PrivateKey", "  Certificate", "  PublicKey"}));
  EXPECT_EQ(Panel().CertificateValues(), std::vector<certValue>{certfiles::CertificateDer("alice")});
  EXPECT_EQ(ObjectsOnTheToken(), 3u);
  EXPECT_LT(FreePublicMemory(), freeBefore);

  // Index 1 is the certificate, between the private key at 0 and the public key at 2.
  SelectObject(ItemOfFirstGroup(1));
  ASSERT_TRUE(Panel().ExportButton()->IsEnabled());
  TempDir folder;
  {
    // The inner block ends the life of these answers before the deletion below sets up its own, so
    // each list of texts holds the messages of one action.
    drive::MessageAnswers answers(wxOK);
    Panel().ExportSelectedTo(folder.File("alice.cer"));
    EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Export certificate successfully!"}));
  }
  const certValue der = certfiles::CertificateDer("alice");
  EXPECT_EQ(folder.Read("alice.cer"), std::string(der.begin(), der.end()));

  // With the group selected instead of one object, the deletion takes the private key, the
  // certificate and the public key together, hence 0 objects afterwards.
  SelectObject(FirstGroup());
  drive::MessageAnswers answers(wxYES);
  Panel().OnDelete();
  EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Are you sure to delete it?", "Delete data successfully!"}));
  EXPECT_TRUE(drive::TreeLines(Panel()).empty());
  EXPECT_TRUE(Panel().CertificateValues().empty());
  EXPECT_EQ(ObjectsOnTheToken(), 0u);
  EXPECT_EQ(FreePublicMemory(), freeBefore);
}

// An RSA-2048 key pair imported by tokradmin from a PKCS#12 file signs for
// OpenSC's pkcs11-tool, a client written elsewhere loading the installable
// module on the same card, with PKCS #1 v1.5 and with PSS; openssl verifies
// both signatures with the file's certificate.
TEST_F(OwnModuleData, AnImportedKeySignsForAClientWrittenElsewhere) {
#ifdef TKRVX_P11_SANITIZED
  GTEST_SKIP() << "pkcs11-tool cannot load a sanitizer-instrumented module";
#endif
  if (RunCommand("command -v pkcs11-tool").status != 0) GTEST_SKIP() << "pkcs11-tool is not installed";
  TempDir folder;
  const std::string dir = folder.Path();
  // The commands are chained with &&, so the first failure ends the chain and shows in the status.
  // They leave the PKCS#12 file to import, the certificate's public key for verifying and 1000
  // random bytes to sign.
  const CommandRun made = RunCommand(
      "cd " + dir +
      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -subj /CN=Signer "
      "-days 2 2>&1 && openssl pkcs12 -export -inkey key.pem -in cert.pem -passout pass:secret -out signer.p12 && "
      "openssl x509 -in cert.pem -pubkey -noout > pub.pem && head -c 1000 /dev/urandom > data");
  ASSERT_EQ(made.status, 0) << made.output;
  const drive::ImportRun run = drive::ClickImport(Panel(), folder.File("signer.p12"), "secret");
  ASSERT_TRUE(run.opened);
  ASSERT_FALSE(run.stayedOpen);
  // The identifier tells pkcs11-tool which key to use; it goes on the command line in hex, the
  // form that --id takes.
  const std::string id = PrivateKeyIdHex();
  ASSERT_FALSE(id.empty());
  // The unnamed stream is closed at the end of the statement, so the line is on disk before the
  // tool starts and reads it.
  std::ofstream(folder.File("buses")) << ownmodule::BusFileLine(ownmodule::Token::kAlice);

  struct Case {
    const char* mechanism;
    const char* verifyOptions;
  };
  // PSS has to be named for openssl, which otherwise checks for PKCS #1 v1.5 padding. The salt of
  // 32 bytes is as long as a SHA-256 digest. The blank at the end of the options keeps them apart
  // from -verify, which is appended directly.
  for (const Case& c : {Case{"SHA256-RSA-PKCS", ""},
                        Case{"SHA256-RSA-PKCS-PSS", "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 "}}) {
    const CommandRun signedData =
        RunCommand("USBSIM_BUS_FILE=" + folder.File("buses") +
                   " LD_PRELOAD=" TKRVX_USBSIM " pkcs11-tool --module " TKRVX_P11_MODULE " --login --pin " +
                   std::string(ownmodule::kUserPin) + " --sign -m " + c.mechanism + " --id " + id + " -i " + dir +
                   "/data -o " + dir + "/sig 2>&1");
    ASSERT_EQ(signedData.status, 0) << c.mechanism << ": " << signedData.output;
    // Verification uses the key taken from the certificate file, not one read from the token, so
    // it passes just when the token signed with the private key belonging to that file.
    const CommandRun checked = RunCommand("openssl dgst -sha256 " + std::string(c.verifyOptions) + "-verify " + dir +
                                          "/pub.pem -signature " + dir + "/sig " + dir + "/data 2>&1");
    EXPECT_NE(checked.output.find("Verified OK"), std::string::npos) << c.mechanism << ": " << checked.output;
  }
}

}  // namespace
