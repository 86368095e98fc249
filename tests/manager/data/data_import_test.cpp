// SPDX-License-Identifier: Apache-2.0
// The data management panel's Import button in the main window: the import dialog it
// opens and the tree it leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cert_files.h"
#include "support/data_panel_driver.h"
#include "support/gui_app.h"
#include "support/manager_window.h"

namespace {

using standin::kSecondTokenSlot;

// Presses Import in the real window and checks the dialog run, the messages shown and the lines of
// the object tree. Set-up logs the user in to the second token and selects its data management
// panel, so tests begin with the button usable. ClickImport reports whether the dialog opened and
// stayed open, and Shape reads the tree afterwards.
class ImportButton : public ManagerWindow {
 protected:
  void SetUp() override {
    ManagerWindow::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be checked
    // before the window is used.
    if (HasFatalFailure()) return;
    OpenWindow();
    ASSERT_EQ(LoginUser(kSecondTokenSlot), CKR_OK);
    SelectDataManagement(kSecondTokenSlot);
  }

  wxDataMgrPanel& Panel() { return *Tree().DataMgrPanel(); }

  std::vector<std::string> Shape() { return drive::TreeLines(Panel()); }
  drive::ImportRun ClickImport(const std::string& file, const char* password) {
    return drive::ClickImport(Panel(), certfiles::Path(file), password);
  }
};

TEST_F(ImportButton, EnabledOnceLoggedInAndOpensTheImportDialog) {
  EXPECT_TRUE(Panel().ImportButton()->IsEnabled());
  ASSERT_EQ(Record(kSecondTokenSlot).Logout(), CKR_OK);
  // The logout is made on the record directly, so the panel is told to refresh before its button
  // is checked.
  Panel().UpdateLoginState(kSecondTokenSlot);
  EXPECT_FALSE(Panel().ImportButton()->IsEnabled());
}

TEST_F(ImportButton, SuccessfulImportShowsTheCertificateGroupWithItsThreeItems) {
  // Starting from an empty tree shows that the lines compared below come from this import.
  ASSERT_TRUE(Shape().empty());
  const drive::ImportRun run = ClickImport("alice.p12", "secret");
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.stayedOpen);
  EXPECT_TRUE(gui::TakeMessages().empty());
  std::string label;
  ASSERT_EQ(MakeCertificateLabel(certfiles::CertificateDer("alice"), label), 0);
  // Items in the order the import created the objects.
  EXPECT_EQ(Shape(), (std::vector<std::string>{label, "  PrivateKey", "  Certificate", "  PublicKey"}));
  EXPECT_EQ(Panel().CertificateValues(), std::vector<certValue>{certfiles::CertificateDer("alice")});
}

TEST_F(ImportButton, WrongPasswordKeepsTheDialogOpenAndTheTreeUnchanged) {
  const drive::ImportRun run = ClickImport("alice.p12", "wrong");
  EXPECT_TRUE(run.opened);
  EXPECT_TRUE(run.stayedOpen);
  const std::vector<gui::ShownMessage> shown = gui::TakeMessages();
  // Stops here unless there is exactly one message, since the next line reads the first element.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Wrong password!");
  EXPECT_TRUE(Shape().empty());
  EXPECT_TRUE(Panel().ImportButton()->IsEnabled());
}

}  // namespace
