// SPDX-License-Identifier: Apache-2.0
// The object tree's right-click menu, the certificate details window, the exports, the
// URIs on the clipboard and the token's mechanisms, on the stand-in token.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <wx/clipbrd.h>
#include <wx/xrc/xmlres.h>

#include "data/certificate_details_dlg.h"
#include "data/mechanisms_dlg.h"
#include "data/object_menu.h"
#include "logged_in_window.h"
#include "shell_command.h"
#include "support/data_panel_driver.h"
#include "support/dialog_driver.h"
#include "support/test_certificates.h"
#include "support/token_objects.h"
#include "temp_dir.h"

namespace {

using standin::kSecondTokenSlot;
using tokra::ObjectCommand;

// Puts known objects on the token, runs the menu commands on them and compares the texts, files
// and clipboard with values worked out from the same keys and certificates. The ObjectMenu fixture
// stores the objects, shows the tree and replaces the file chooser, so that exports land in a
// temporary folder; a test then selects an object by class and runs a command. Windows are read by
// a callback that must be registered before the command that opens them. The issuer chain tests
// store their own certificates, and the validity tests call the text function directly, without a
// token.
testcert::NameEntry Name(int nid, const std::string& text) { return {nid, V_ASN1_UTF8STRING, text}; }

// Built on the first call and kept for the whole run, so the pointer stays valid and must not be
// freed by the caller. Subject and issuer are equal, which makes the certificate self-signed, and
// the serial number is 7.
const X509* DaveCertificate() {
  static const auto certificate = testcert::MakeCertificate(
      {Name(NID_commonName, "Dave"), Name(NID_organizationName, "Example Org")},
      {Name(NID_commonName, "Dave"), Name(NID_organizationName, "Example Org")}, testcert::Rsa2048Key(), 7);
  return certificate.get();
}

// Gives the PEM text that OpenSSL itself writes for the key, as the reference for the exported
// files.
std::string PublicKeyPem(const EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), const_cast<EVP_PKEY*>(key));
  char* data = nullptr;
  // The pointer is lent by the BIO and the data has no terminating zero, so it is copied with its
  // length before the BIO is freed.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Gives an empty string when the clipboard cannot be opened or holds no text, so the callers'
// prefix checks fail plainly. The locker closes the clipboard on every return.
std::string ClipboardText() {
  wxClipboardLocker locker;
  if (!locker) return {};
  wxTextDataObject text;
  return wxTheClipboard->GetData(text) ? text.GetText().utf8_string() : std::string();
}

class ObjectMenu : public LoggedInWindow {
 protected:
  void SetUp() override {
    LoggedInWindow::SetUp();
    if (HasFatalFailure()) return;
    // The certificate and the key pair share both the key and the ID, so they belong together. All
    // objects are stored before the data management pane is shown, so that the tree lists them.
    testobjects::PutCertificate(Record(kSecondTokenSlot), DaveCertificate(), "dave-id");
    testobjects::PutKeyPair(Record(kSecondTokenSlot), testcert::Rsa2048Key(), "dave-id");
    testobjects::PutData(Record(kSecondTokenSlot), "notes");
    SelectDataManagement(kSecondTokenSlot);
    ASSERT_EQ(RightPane(), &Panel());
    // The suggested name is appended to "out", so ".pem" becomes "out.pem" in the temporary folder
    // and no file dialog opens. The lambda keeps a pointer to the fixture and may be called only
    // while that lives.
    Panel().ObjectMenu().SetPathChooser([this](wxWindow*, const wxString& name, const wxString&) {
      return wxString::FromUTF8(folder.File("out" + name.utf8_string()));
    });
  }

  // One entry for each command, in the order of kObjectCommandItems; the menu's separator has
  // none. The rows of MenuCase must keep that same order.
  std::vector<bool> MenuStates() {
    wxMenu& menu = Panel().ObjectMenu().MenuForSelection();
    std::vector<bool> states;
    for (const tokra::ObjectCommandItem& item : tokra::kObjectCommandItems) {
      states.push_back(menu.IsEnabled(XRCID(item.menuItem)));
    }
    return states;
  }

  // Receives the exports; a later export under the same name replaces the earlier file.
  TempDir folder;
};

struct MenuCase {
  const char* name;
  CK_OBJECT_CLASS objectClass;
  // Details, PEM, public key PEM, OpenSSH, URI, request, self-test.
  std::vector<bool> states;
};

void PrintTo(const MenuCase& entry, std::ostream* out) { *out << entry.name; }

// ObjectMenu is already a GoogleTest fixture, so only the parameter interface is added.
class MenuByClass : public ObjectMenu, public testing::WithParamInterface<MenuCase> {};

TEST_P(MenuByClass, FollowTheObjectClass) {
  // The selection has to come first, because the menu's states are worked out for the selected
  // object.
  SelectClass(GetParam().objectClass);
  EXPECT_EQ(MenuStates(), GetParam().states);
}

// A certificate allows everything. A public key loses the two certificate commands, a private key
// also loses the public key exports, and a data object is left with the URI alone.
INSTANTIATE_TEST_SUITE_P(
    Classes, MenuByClass,
    testing::Values(MenuCase{"Certificate", CKO_CERTIFICATE, {true, true, true, true, true, true, true}},
                    MenuCase{"PublicKey", CKO_PUBLIC_KEY, {false, false, true, true, true, true, true}},
                    MenuCase{"PrivateKey", CKO_PRIVATE_KEY, {false, false, false, false, true, true, true}},
                    MenuCase{"Data", CKO_DATA, {false, false, false, false, true, false, false}}),
    [](const testing::TestParamInfo<MenuCase>& info) { return info.param.name; });

TEST_F(ObjectMenu, MenuItemsInOrder) {
  wxMenu& menu = Panel().ObjectMenu().MenuForSelection();
  // The empty label is the separator, so the menu has eight positions for seven commands.
  const std::vector<std::string> labels = {"&Details...",
                                           "Export as &PEM...",
                                           "Export public key (PEM)...",
                                           "Export public key (OpenSSH)...",
                                           "Copy PKCS#11 &URI",
                                           "",
                                           "Make certificate &request...",
                                           "&Self-test key pair"};
  // Has to stop the test on a mismatch, since the loop asks for an item at each position and uses
  // it unchecked.
  ASSERT_EQ(menu.GetMenuItemCount(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(menu.FindItemByPosition(i)->GetItemLabel().utf8_string(), labels[i]);
  }
}

TEST_F(ObjectMenu, DetailsShowTheCertificateFactsEachOnItsLine) {
  SelectClass(CKO_CERTIFICATE);
  const std::string text = DetailsText([this] { Panel().ObjectMenu().Run(ObjectCommand::kDetails); });
  for (const char* line :
       {"Subject:\n    CN=Dave\n    O=Example Org\n", "Serial number: 07\n", "Public key: RSA, 2048 bits\n",
        "Basic constraints: (none)\n", "Issuer chain:\n    (self-signed)\n"}) {
    // The searched texts include their line breaks, so a value with something more after it does
    // not pass: "Serial number: 07" must end its line.
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  // Holds only while the certificate's validity period covers the time of the run.
  EXPECT_EQ(text.find("EXPIRED"), std::string::npos);
  EXPECT_NE(text.find("SHA-256 fingerprint: "), std::string::npos);
  EXPECT_NE(text.find("PKCS#11 URI: pkcs11:token="), std::string::npos);
  EXPECT_NE(text.find(";type=cert\n"), std::string::npos) << text;
}

// Starts from the logged-in window without Dave's objects, so that the only certificates on the
// token are the two stored by the test.
class IssuerChain : public LoggedInWindow {};

TEST_F(IssuerChain, DetailsFollowTheIssuersOnTheToken) {
  const testcert::KeyPtr leafKey(EVP_RSA_gen(1024), &EVP_PKEY_free);
  ASSERT_TRUE(leafKey);
  // The CA's subject is the same name as the leaf's issuer, which is the link the chain has to
  // follow.
  const auto ca = testcert::MakeCertificate({Name(NID_commonName, "Test CA")}, {Name(NID_commonName, "Test CA")},
                                            testcert::Rsa2048Key(), 1);
  const auto leaf =
      testcert::MakeCertificate({Name(NID_commonName, "Leaf")}, {Name(NID_commonName, "Test CA")}, leafKey.get(), 2);
  // MakeCertificate was given the leaf's own key, so the CA's signature is put on afterwards.
  // X509_sign returns the signature's size, or 0 on failure.
  ASSERT_GT(X509_sign(leaf.get(), const_cast<EVP_PKEY*>(testcert::Rsa2048Key()), EVP_sha256()), 0);
  // The leaf goes on the token first, because the selection below takes the first certificate.
  testobjects::PutCertificate(Record(kSecondTokenSlot), leaf.get(), "leaf");
  testobjects::PutCertificate(Record(kSecondTokenSlot), ca.get(), "ca");
  SelectDataManagement(kSecondTokenSlot);
  SelectClass(CKO_CERTIFICATE);
  const std::string text = DetailsText([this] { Panel().ObjectMenu().Run(ObjectCommand::kDetails); });
  EXPECT_NE(text.find("Subject:\n    CN=Leaf\n"), std::string::npos) << text;
  // The chain leaves out the shown certificate itself: it begins with the leaf's issuer and ends
  // at the CA, which issued itself.
  EXPECT_NE(text.find("Issuer chain:\n    CN=Test CA\n    (self-signed)\n"), std::string::npos) << text;
}

struct ValidityCase {
  const char* name;
  tokra::ValidityState state;
  const char* line;  // the line that carries the mark; empty: no mark anywhere
};

void PrintTo(const ValidityCase& entry, std::ostream* out) { *out << entry.name; }

// No window or token is opened here; the text function needs no more than the toolkit.
class ValidityMark : public testing::TestWithParam<ValidityCase> {
 protected:
  void SetUp() override { gui::EnsureToolkit(); }
};

TEST_P(ValidityMark, StandsOnTheDateThatIsPassedOrToCome) {
  tokra::CertificateDetails details;
  details.notBefore = 0;
  // 86400 seconds are one day, so the period runs from 1970-01-01 to 1970-01-02, both at midnight
  // UTC.
  details.notAfter = 86400;
  // The state is set by hand and not worked out from the dates, so the result does not depend on
  // the clock: kValid gives no mark although these dates are long past.
  details.validity = GetParam().state;
  const std::string text = tokra::CertificateDetailText(details, "", {}, tokra::ChainEnd::kIssuerMissing).utf8_string();
  EXPECT_NE(text.find("Valid from: 1970-01-01 00:00:00 UTC"), std::string::npos) << text;
  EXPECT_NE(text.find("Valid to: 1970-01-02 00:00:00 UTC"), std::string::npos) << text;
  const std::string line = GetParam().line;
  if (line.empty()) {
    // Searches the whole text, so a mark on either date would fail.
    EXPECT_EQ(text.find("**"), std::string::npos) << text;
  } else {
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
  // The chain passed in is empty, so only the line for its end follows the heading.
  EXPECT_NE(text.find("Issuer chain:\n    (the issuer is not on the token)\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(States, ValidityMark,
                         testing::Values(ValidityCase{"Valid", tokra::ValidityState::kValid, ""},
                                         ValidityCase{"Expired", tokra::ValidityState::kExpired,
                                                      "Valid to: 1970-01-02 00:00:00 UTC  ** EXPIRED **\n"},
                                         ValidityCase{"NotYetValid", tokra::ValidityState::kNotYetValid,
                                                      "Valid from: 1970-01-01 00:00:00 UTC  ** NOT YET VALID **\n"}),
                         [](const testing::TestParamInfo<ValidityCase>& info) { return info.param.name; });

TEST_F(ObjectMenu, DoubleClickOnACertificateOpensTheDetails) {
  const wxTreeItemId item = SelectClass(CKO_CERTIFICATE);
  const std::string text = DetailsText([&] {
    // The activation event is sent straight to the tree, as a double click would raise it, and the
    // handler opens the window while DetailsText waits to read it.
    wxTreeEvent activated(wxEVT_TREE_ITEM_ACTIVATED, Panel().Tree(), item);
    Panel().Tree()->ProcessWindowEvent(activated);
  });
  EXPECT_NE(text.find("CN=Dave"), std::string::npos);
}

TEST_F(ObjectMenu, ExportsWriteTheFormatsOthersRead) {
  drive::MessageAnswers answers(wxOK);
  SelectClass(CKO_CERTIFICATE);
  Panel().ObjectMenu().Run(ObjectCommand::kExportPem);
  const std::vector<unsigned char> der = testcert::DerOf(DaveCertificate());
  const std::string pem = folder.Read("out.pem");
  EXPECT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----\n")) << pem;
  // OpenSSL reads the exported PEM and writes it back as DER. Then od prints the bytes as
  // hexadecimal and tr removes the blanks and line breaks, leaving one string to compare.
  const tokra_test::CommandRun run = tokra_test::RunCommand("openssl x509 -in '" + folder.File("out.pem") +
                                                            "' -outform DER | od -An -tx1 | tr -d ' \\n'");
  std::string hex;
  // Two lower-case digits for each byte, to match what od prints.
  for (unsigned char byte : der) hex += wxString::Format("%02x", byte).utf8_string();
  EXPECT_EQ(run.output, hex);

  // The certificate and the public key object hold the same key, so both must give identical
  // files. The first pass also replaces the certificate's out.pem, which has been checked by then.
  for (CK_OBJECT_CLASS objectClass : {CKO_CERTIFICATE, CKO_PUBLIC_KEY}) {
    SelectClass(objectClass);
    Panel().ObjectMenu().Run(ObjectCommand::kExportPublicKeyPem);
    EXPECT_EQ(folder.Read("out.pem"), PublicKeyPem(testcert::Rsa2048Key())) << objectClass;
    Panel().ObjectMenu().Run(ObjectCommand::kExportPublicKeySsh);
    EXPECT_TRUE(folder.Read("out.pub").starts_with("ssh-rsa AAAAB3NzaC1yc2E")) << objectClass;
  }
  // OpenSSH reads the line back, where its client is installed (the 32-bit root has none).
  if (tokra_test::RunCommand("command -v ssh-keygen").status == 0) {
    // With -l the tool prints the key's size and fingerprint, which it can do only after parsing
    // the line.
    const tokra_test::CommandRun ssh = tokra_test::RunCommand("ssh-keygen -l -f '" + folder.File("out.pub") + "'");
    EXPECT_NE(ssh.output.find("2048 SHA256:"), std::string::npos) << ssh.output;
  }
  // One message for the certificate, then four for the public key: two objects, each in two
  // formats.
  EXPECT_EQ(drive::Texts(answers.shown),
            (std::vector<std::string>{"Export certificate successfully!", "Export public key successfully!",
                                      "Export public key successfully!", "Export public key successfully!",
                                      "Export public key successfully!"}));
}

// The file name's ending chooses the format: .pem gives PEM text, while .cer gives the bare DER
// bytes.
TEST_F(ObjectMenu, ExportButtonWritesPemForAPemName) {
  drive::MessageAnswers answers(wxOK);
  SelectClass(CKO_CERTIFICATE);
  Panel().ExportSelectedTo(folder.File("dave.pem"));
  EXPECT_TRUE(folder.Read("dave.pem").starts_with("-----BEGIN CERTIFICATE-----\n"));
  Panel().ExportSelectedTo(folder.File("dave.cer"));
  const std::vector<unsigned char> der = testcert::DerOf(DaveCertificate());
  // Built from the byte range, because DER may contain zero bytes that would end a C string.
  EXPECT_EQ(folder.Read("dave.cer"), std::string(der.begin(), der.end()));
}

TEST_F(ObjectMenu, CopyUriPutsTheObjectsUriOnTheClipboard) {
  SelectClass(CKO_PRIVATE_KEY);
  Panel().ObjectMenu().Run(ObjectCommand::kCopyUri);
  const std::string uri = ClipboardText();
  EXPECT_TRUE(uri.starts_with("pkcs11:token=")) << uri;
  // The ID "dave-id" is encoded byte by byte, letters included: d is 64, a is 61, v is 76, e is 65
  // and the hyphen is 2D.
  EXPECT_NE(uri.find(";id=%64%61%76%65%2D%69%64;type=private"), std::string::npos) << uri;
}

TEST_F(ObjectMenu, TokenItemCopiesTheTokensUri) {
  Select(kSecondTokenSlot);
  wxCommandEvent copy(wxEVT_MENU, XRCID("ID_MENU_TOKEN_COPY_URI"));
  Tree().ProcessWindowEvent(copy);
  const std::string uri = ClipboardText();
  EXPECT_TRUE(uri.starts_with("pkcs11:token=")) << uri;
  // A token's URI must name no object, otherwise it would match less than the whole token.
  EXPECT_EQ(uri.find(";object="), std::string::npos) << uri;
}

TEST_F(ObjectMenu, TokenItemShowsTheMechanisms) {
  Select(kSecondTokenSlot);
  std::vector<std::string> rows;
  // The cells of each row are joined with "|" after every column, so one comparison covers the
  // name, both key sizes and the flags. The rows are copied out while the window is still open.
  drive::WhenShown<wxMechanismsDlg>("ID_DIALOG_MECHANISMS", [&rows](wxMechanismsDlg& dialog) {
    wxListCtrl& list = *dialog.List();
    for (long row = 0; row < list.GetItemCount(); ++row) {
      std::string line;
      for (int column = 0; column < list.GetColumnCount(); ++column)
        line += list.GetItemText(row, column).utf8_string() + "|";
      rows.push_back(line);
    }
  });
  wxCommandEvent show(wxEVT_MENU, XRCID("ID_MENU_TOKEN_MECHANISMS"));
  Tree().ProcessWindowEvent(show);
  // Searched for anywhere in the list, so the order of the mechanisms and further rows do not
  // matter.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "CKM_RSA_PKCS_KEY_PAIR_GEN|1024|2048|hw, generate_key_pair|"),
            rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "CKM_SHA256_RSA_PKCS|1024|2048|hw, sign|"), rows.end());
}

TEST_F(ObjectMenu, TokenMenuHasTheExtraCommandsAfterTheOperations) {
  wxMenu& menu = Tree().ContextMenu();
  const std::size_t count = menu.GetMenuItemCount();
  // The count is unsigned, so with fewer than four items the subtraction below would wrap to a
  // huge position.
  ASSERT_GE(count, 4u);
  EXPECT_TRUE(menu.FindItemByPosition(count - 4)->IsSeparator());
  EXPECT_EQ(menu.FindItemByPosition(count - 3)->GetItemLabel(), "&Mechanisms...");
  EXPECT_EQ(menu.FindItemByPosition(count - 2)->GetItemLabel(), "Copy PKCS#11 &URI");
  EXPECT_EQ(menu.FindItemByPosition(count - 1)->GetItemLabel(), "&Generate Key Pair...");
}

}  // namespace
