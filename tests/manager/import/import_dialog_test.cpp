// SPDX-License-Identifier: Apache-2.0
#include <filesystem>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/stattext.h>

#include "import/import_cert_dlg.h"
#include "import/imppk12.h"
#include "support/cert_files.h"
#include "support/gui_app.h"
#include "support/import_fixture.h"
#include "support/stand_in.h"
#include "temp_dir.h"

namespace {

// Drives the certificate import dialog through its real controls and events against a simulated
// token. A case hands over a path with TakeChosenPath, fills in the password and calls PressOk,
// which runs the modal loop. It then compares how the dialog ended, the texts gathered in
// `messages` and the objects listed by NewObjects(). That state lives in the fixture and adds up
// until Restart(), so cases that run several imports call it between them.
class ImportDialog : public ImportFixture {
 protected:
  void SetUp() override {
    // PressOk needs wxTheApp and every dialog needs a running toolkit, so this comes before the
    // rest of the set-up.
    gui::EnsureToolkit();
    ImportFixture::SetUp();
  }

  struct Ending {
    bool ended = false;  // the dialog ended itself; otherwise it stayed open
    // Stays -1 unless the dialog ended itself, so tables write -1 for a dialog that remained open.
    int result = -1;
  };

  // Presses OK while the dialog runs modally; closes it afterwards if it stayed open.
  Ending PressOk(wxImportCertDlg& dialog) {
    // Assumes that OK ends the dialog; only the queued handler below takes this back.
    Ending ending{true, -1};
    // ShowModal blocks, so the press is queued first and runs inside the modal loop. The captured
    // references are still valid then, because ShowModal has not returned yet.
    wxTheApp->CallAfter([&dialog, &ending] {
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      dialog.ProcessWindowEvent(ok);
      // Still being modal after the OK handler means that the dialog chose to stay open. Without
      // EndModal here ShowModal would not return and the test would hang.
      if (dialog.IsModal()) {
        ending.ended = false;
        dialog.EndModal(wxID_CANCEL);
      }
    });
    const int result = dialog.ShowModal();
    if (ending.ended) ending.result = result;
    return ending;
  }

  TempDir scratch;
};

TEST_F(ImportDialog, StartsWithoutPathAndWithOkDisabled) {
  wxImportCertDlg dialog(standin::kReadySlot, nullptr, {});
  EXPECT_EQ(dialog.GetTitle(), "Import Certificate");
  EXPECT_EQ(dynamic_cast<wxStaticText*>(dialog.FindWindow("wxID_IMC_PATH_STATIC"))->GetLabel(), "Certificate Path:");
  EXPECT_EQ(dynamic_cast<wxStaticText*>(dialog.FindWindow("wxID_STATIC_PASSWORD"))->GetLabel(),
            "Certificate Password:");
  EXPECT_EQ(dialog.BrowseButton()->GetLabel(), "...");
  EXPECT_TRUE(dialog.PasswordField()->HasFlag(wxTE_PASSWORD));
  EXPECT_FALSE(dialog.PathField()->IsEnabled());
  EXPECT_FALSE(dialog.OkButton()->IsEnabled());
}

// One dialog takes all paths in turn, so the password row has to appear and disappear again. A
// refused path leaves it as the row before had it: ".CER" follows ".p12" and keeps it shown,
// "/x/noextension" follows ".crt" and keeps it hidden. Extensions are case-sensitive, and the dot
// in "/x.d/file" belongs to the directory.
TEST_F(ImportDialog, ExtensionShowsOrHidesThePassword) {
  wxImportCertDlg dialog(standin::kReadySlot, nullptr, {});
  wxWindow* label = dialog.FindWindow("wxID_STATIC_PASSWORD");
  struct Case {
    const char* path;
    bool shown;
    bool refused;
  } cases[] = {{"/x/a.pfx", true, false},  {"/x/a.cer", false, false}, {"/x/a.p12", true, false},
               {"/x/a.CER", true, true},   {"/x/a.crt", false, false}, {"/x/noextension", false, true},
               {"/x/a.p7b", false, false}, {"/x.d/file", false, true}};
  for (const Case& c : cases) {
    dialog.TakeChosenPath(c.path);
    EXPECT_EQ(dialog.PathField()->GetValue(), c.path);
    // OK is enabled even after a refused path; the refusal is then repeated when OK is pressed.
    EXPECT_TRUE(dialog.OkButton()->IsEnabled()) << c.path;
    EXPECT_EQ(dialog.PasswordField()->IsShown(), c.shown) << c.path;
    EXPECT_EQ(label->IsShown(), c.shown) << c.path;
    EXPECT_EQ(messages, c.refused ? std::vector<wxString>{"Not supported certificate!"} : std::vector<wxString>{})
        << c.path;
    messages.clear();
  }
}

TEST_F(ImportDialog, ResultCodesBecomeMessagesAndEndings) {
  scratch.Write("big.cer", std::string(40000, 'A'));
  // The copies hold the same bytes, so a different outcome for ".cer" and ".CER" comes from the
  // name alone.
  std::filesystem::copy_file(certfiles::Path("alice.der"), scratch.File("alice.cer"));
  std::filesystem::copy_file(certfiles::Path("alice.der"), scratch.File("alice.CER"));
  std::filesystem::copy_file(certfiles::Path("nameless.der"), scratch.File("nameless.crt"));
  struct Case {
    std::string path;
    const char* password;
    const char* message;  // empty: none
    bool ended;
    // 1 after a stored import, 0 when the dialog ended without one, -1 when it stayed open.
    int result;
    std::size_t objects;
    bool passwordCleared;
  } cases[] = {
      {certfiles::Path("alice.p12"), "secret", "", true, 1, 3, false},
      {certfiles::Path("alice.p12"), "wrong", "Wrong password!", false, -1, 0, true},
      {certfiles::Path("small.p12"), "secret", "Only support 1024-2048 bit RSA key pair!", false, -1, 0, false},
      {certfiles::Path("dsa.p12"), "secret", "Not supported certificate!", false, -1, 0, false},
      {certfiles::Path("missing.p12"), "secret", "File not found!", false, -1, 0, false},
      {scratch.File("big.cer"), "secret", "No enough space!", true, 0, 0, false},
      {scratch.File("nameless.crt"), "", "Unkown error!", false, -1, 0, false},
      {scratch.File("alice.cer"), "", "", true, 1, 1, false},
      {certfiles::Path("bundle_pem.p7b"), "", "", true, 1, 3, false},
      {certfiles::Path("enveloped.p7b"), "", "Not supported certificate!", false, -1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.password);
    // The object count and messages are compared exactly, so nothing may be left over from the row
    // before.
    Restart();
    wxImportCertDlg dialog(standin::kReadySlot, nullptr, {});
    dialog.TakeChosenPath(c.path);
    dialog.PasswordField()->SetValue(c.password);
    const Ending ending = PressOk(dialog);
    EXPECT_EQ(messages, *c.message ? std::vector<wxString>{c.message} : std::vector<wxString>{});
    EXPECT_EQ(ending.ended, c.ended);
    EXPECT_EQ(ending.result, c.result);
    EXPECT_EQ(NewObjects().size(), c.objects);
    // Only a wrong password empties the field; rows with an empty password find it empty anyway.
    EXPECT_EQ(dialog.PasswordField()->GetValue().empty(), c.passwordCleared || !*c.password);
  }
  Restart();
  wxImportCertDlg dialog(standin::kReadySlot, nullptr, {});
  dialog.TakeChosenPath(scratch.File("alice.CER"));
  const Ending ending = PressOk(dialog);
  // The first message comes from choosing the path, the second from pressing OK.
  EXPECT_EQ(messages, (std::vector<wxString>{"Not supported certificate!", "Not supported certificate!"}));
  EXPECT_FALSE(ending.ended);
}

TEST_F(ImportDialog, DeclinedDuplicateKeepsTheDialogOpenSilently) {
  // In bundle.p7b "ca" is the last certificate. Declining the last one counts as declining the
  // import, so the dialog stays open although the two before it were stored.
  const std::pair<const char*, const char*> cases[] = {{"alice.p12", "alice"}, {"bundle.p7b", "ca"}};
  for (const auto& [file, duplicate] : cases) {
    SCOPED_TRACE(file);
    Restart();
    answers = {wxNO};
    wxImportCertDlg dialog(standin::kReadySlot, nullptr, {certfiles::CertificateDer(duplicate)});
    dialog.TakeChosenPath(certfiles::Path(file));
    dialog.PasswordField()->SetValue("secret");
    const Ending ending = PressOk(dialog);
    EXPECT_FALSE(ending.ended);
    EXPECT_EQ(messages, std::vector<wxString>{"The certificate already exists, continue?"});
    // The importer leaves this mark standing after a "No", so the dialog must have cleared it by
    // now.
    EXPECT_FALSE(tokra::Pkcs12ImportDeclined());
  }
  EXPECT_EQ(NewObjects().size(), 2u);  // the bundle's first two certificates
}

TEST_F(ImportDialog, RunnerShowsTheDialogAndReturnsItsEnding) {
  // RunImportCertDialog creates its dialog itself and blocks, so the press is queued beforehand
  // and finds the window by its name.
  wxTheApp->CallAfter([] {
    auto* dialog = dynamic_cast<wxImportCertDlg*>(wxWindow::FindWindowByName("ID_DIALOG_IMPORTCERT"));
    ASSERT_NE(dialog, nullptr);
    dialog->TakeChosenPath(certfiles::Path("bundle.p7b"));
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    dialog->ProcessWindowEvent(ok);
  });
  EXPECT_EQ(tokra::RunImportCertDialog(standin::kReadySlot, nullptr, {}), 1);
  EXPECT_EQ(NewObjects().size(), 3u);
}

TEST_F(ImportDialog, LostLoginOrTokenEndsTheDialog) {
  wxImportCertDlg dialog(standin::kReadySlot, nullptr, {});
  dialog.TakeChosenPath(certfiles::Path("alice.p12"));
  dialog.PasswordField()->SetValue("secret");
  // Logging out after the dialog was filled in means that only the check made on OK can notice it.
  ASSERT_EQ(record->Logout(), CKR_OK);
  Ending ending = PressOk(dialog);
  EXPECT_TRUE(ending.ended);
  EXPECT_EQ(ending.result, 0);
  ASSERT_EQ(p11sim_remove_token(standin::kReadySlot), CKR_OK);
  // The record is told of the removal explicitly, before the same dialog is run a second time.
  record->OnTokenRemoved();
  ending = PressOk(dialog);
  EXPECT_TRUE(ending.ended);
  EXPECT_EQ(ending.result, 0);
  EXPECT_EQ(messages, (std::vector<wxString>{"Logon is timeout!", "Token is removed!"}));
  EXPECT_TRUE(NewObjects().empty());
}

}  // namespace
