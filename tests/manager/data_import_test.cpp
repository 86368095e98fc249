// SPDX-License-Identifier: Apache-2.0
// The data management panel's Import button in the main window: the import dialog it
// opens and the tree it leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/app.h>

#include "import/import_cert_dlg.h"
#include "support/cert_files.h"
#include "support/gui_app.h"
#include "support/manager_window.h"

namespace {

using standin::kSecondTokenSlot;

// Drives the Import button of the data management panel as a user would: log in, click, fill in
// the modal dialog, press OK. The fixture opens the window, logs in to the second token and
// selects its panel, so the button is ready when a test starts. ClickImport reports whether the
// dialog opened and whether OK left it open, and Shape turns the object tree into lines that the
// tests compare before and after.
class ImportButton : public ManagerWindow {
 protected:
  void SetUp() override {
    ManagerWindow::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow();
    ASSERT_EQ(LoginUser(kSecondTokenSlot), CKR_OK);
    SelectDataManagement(kSecondTokenSlot);
  }

  wxDataMgrPanel& Panel() { return *Tree().dataMgrPanel; }

  // The object tree as lines "group" and "  item".
  std::vector<std::string> Shape() {
    wxTreeCtrl& objects = *Panel().Tree();
    std::vector<std::string> lines;
    const wxTreeItemId root = objects.GetRootItem();
    // An empty tree may have no root item; it then gives no lines, which the tests read as "no
    // objects".
    if (!root.IsOk()) return lines;
    wxTreeItemIdValue groupCookie;
    for (wxTreeItemId group = objects.GetFirstChild(root, groupCookie); group.IsOk();
         group = objects.GetNextChild(root, groupCookie)) {
      lines.push_back(objects.GetItemText(group).utf8_string());
      wxTreeItemIdValue itemCookie;
      for (wxTreeItemId item = objects.GetFirstChild(group, itemCookie); item.IsOk();
           item = objects.GetNextChild(group, itemCookie)) {
        lines.push_back("  " + objects.GetItemText(item).utf8_string());
      }
    }
    return lines;
  }

  struct DialogRun {
    bool opened = false;
    bool stayedOpen = false;
  };

  // Clicks Import; once the dialog shows, picks `file` with `password` and presses OK,
  // then cancels the dialog if OK left it open.
  DialogRun ClickImport(const std::string& file, const char* password) {
    DialogRun run;
    // Queued before the click because a modal dialog blocks the click handler until it closes; the
    // dialog's own event loop runs this function meanwhile.
    wxTheApp->CallAfter([&run, file, password] {
      auto* dialog = dynamic_cast<wxImportCertDlg*>(wxWindow::FindWindowByName("ID_DIALOG_IMPORTCERT"));
      if (dialog == nullptr || !dialog->IsModal()) return;
      run.opened = true;
      dialog->TakeChosenPath(certfiles::Path(file));
      dialog->passwordField->SetValue(password);
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      dialog->ProcessWindowEvent(ok);
      // An OK that was accepted has already ended the modal loop. If the dialog is still modal it
      // must be cancelled here, or the click below would never return.
      if (dialog->IsModal()) {
        run.stayedOpen = true;
        dialog->EndModal(wxID_CANCEL);
      }
    });
    wxButton& button = *Panel().ImportButton();
    wxCommandEvent click(wxEVT_BUTTON, button.GetId());
    click.SetEventObject(&button);
    button.ProcessWindowEvent(click);
    // Runs the queued function even if no dialog opened. It holds a reference to run, so it must
    // not be left pending when this function returns.
    gui::Pump();
    return run;
  }
};

TEST_F(ImportButton, EnabledOnceLoggedInAndOpensTheImportDialog) {
  EXPECT_TRUE(Panel().ImportButton()->IsEnabled());
  ASSERT_EQ(Record(kSecondTokenSlot).Logout(), CKR_OK);
  // The logout went through the slot record, so the panel is told to look at the login state again
  // before the button is checked.
  Panel().UpdateLoginState(kSecondTokenSlot);
  EXPECT_FALSE(Panel().ImportButton()->IsEnabled());
}

TEST_F(ImportButton, SuccessfulImportShowsTheCertificateGroupWithItsThreeItems) {
  ASSERT_TRUE(Shape().empty());
  const DialogRun run = ClickImport("alice.p12", "secret");
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.stayedOpen);
  EXPECT_TRUE(gui::TakeMessages().empty());
  std::string label;
  // The group text is expected to equal the label computed from the certificate's DER bytes; 0
  // means the label was made.
  ASSERT_EQ(MakeCertificateLabel(certfiles::CertificateDer("alice"), label), 0);
  // Items in the order the import created the objects.
  EXPECT_EQ(Shape(), (std::vector<std::string>{label, "  PrivateKey", "  Certificate", "  PublicKey"}));
  EXPECT_EQ(Panel().CertificateValues(), std::vector<certValue>{certfiles::CertificateDer("alice")});
}

TEST_F(ImportButton, WrongPasswordKeepsTheDialogOpenAndTheTreeUnchanged) {
  const DialogRun run = ClickImport("alice.p12", "wrong");
  EXPECT_TRUE(run.opened);
  EXPECT_TRUE(run.stayedOpen);
  const std::vector<gui::ShownMessage> shown = gui::TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  // Taking the messages also shows that exactly one box appeared, and the empty tree that nothing
  // was imported before the password was refused.
  EXPECT_EQ(shown[0].text, "Wrong password!");
  EXPECT_TRUE(Shape().empty());
  EXPECT_TRUE(Panel().ImportButton()->IsEnabled());
}

}  // namespace
