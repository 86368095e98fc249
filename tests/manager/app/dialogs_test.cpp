// SPDX-License-Identifier: Apache-2.0
#include <filesystem>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/about_dlg.h"
#include "app/select_language_dlg.h"
#include "support/gui_app.h"
#include "support/manager_window.h"

namespace {

using Dialogs = ManagerWindow;

// Tests the about dialog, and the language dialog both alone and as opened from the manager
// window. A test that runs it modally first queues the press of OK, then calls SelectLanguage, and
// afterwards checks what was stored. In the settings bytes the language id starts at offset 4, low
// byte first: 04 08 is 0x0804, or 2052.
std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(Dialogs, AboutShowsTheProductLineAndIcon) {
  OpenWindow();
  wxAboutDlg about(frame);
  EXPECT_EQ(about.GetTitle(), "About Keyvane PKI Manager");
  auto* version = dynamic_cast<wxStaticText*>(about.FindWindow("wxID_ABOUT_V_STATIC"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->GetLabel(), "Keyvane PKI Manager v1.0");
  EXPECT_NE(about.FindWindow("wxID_ABOUT_P_STATIC"), nullptr);
  EXPECT_NE(about.FindWindow("wxID__ABOUT_C_STATIC"), nullptr);
  auto* icon = dynamic_cast<wxStaticBitmap*>(about.FindWindow("wxID_ABOUT_BITMAP"));
  ASSERT_NE(icon, nullptr);
  ASSERT_TRUE(icon->GetBitmap().IsOk());
  EXPECT_EQ(icon->GetBitmap().GetSize(), wxSize(32, 32));
}

// Adds two language files, so the dialog has English (1033) and Chinese (2052) to offer.
class LanguageDialog : public Dialogs {
 protected:
  void SetUp() override {
    Dialogs::SetUp();
    std::filesystem::create_directory(dataDir.File("lang"));
    dataDir.Write("lang/tokradmin_1033.lng", "[settings]\nCodePage=1033\nLanguage=English\n[strings]\n");
    dataDir.Write("lang/tokradmin_2052.lng", "[settings]\nCodePage=2052\nLanguage=Chinese\n[strings]\n");
  }
  std::string LanguageDir() const { return dataDir.File("lang/"); }

  // Presses OK of the language dialog once it runs modally, after `choose`.
  void PressOkWhenShown(const std::function<void(wxSelectLanguageDlg&)>& choose) {
    // Queued rather than run at once: the modal dialog blocks its caller, and its own event loop
    // is what runs this. It must therefore be queued before SelectLanguage is called.
    wxTheApp->CallAfter([choose] {
      auto* dialog = dynamic_cast<wxSelectLanguageDlg*>(wxWindow::FindWindowByName("ID_DIALOG_SELECT_LANGUAGE"));
      ASSERT_NE(dialog, nullptr);
      choose(*dialog);
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      dialog->ProcessWindowEvent(ok);
    });
  }
};

TEST_F(LanguageDialog, CurrentLanguageIsShownAndKept) {
  wxSelectLanguageDlg dialog(2052, LanguageDir());
  EXPECT_EQ(dialog.GetTitle(), "Select Language");
  EXPECT_EQ(dialog.Combo()->GetCount(), 2u);
  EXPECT_EQ(dialog.Combo()->GetValue(), "Chinese");
  dialog.TakeTypedChoice();
  EXPECT_EQ(dialog.SelectedLanguageId(), 2052);
}

TEST_F(LanguageDialog, UnknownCurrentLanguageAndTypedNames) {
  wxSelectLanguageDlg dialog(1031, LanguageDir());
  EXPECT_EQ(dialog.Combo()->GetValue(), "");
  dialog.TakeTypedChoice();
  // With no file for 1031 the box starts empty, and taking the empty text gives 1033, not the id
  // passed in.
  EXPECT_EQ(dialog.SelectedLanguageId(), 1033);
  dialog.Combo()->SetValue("Chinese");
  dialog.TakeTypedChoice();
  EXPECT_EQ(dialog.SelectedLanguageId(), 2052);
  dialog.Combo()->SetValue("Klingon");
  dialog.TakeTypedChoice();
  // A name that matches no file leaves the previous choice in place.
  EXPECT_EQ(dialog.SelectedLanguageId(), 2052);
}

TEST_F(LanguageDialog, ChoosingAnotherLanguageIsStoredAndAnnounced) {
  OpenWindow();
  PressOkWhenShown([](wxSelectLanguageDlg& dialog) { dialog.Combo()->SetValue("Chinese"); });
  frame->SelectLanguage();
  const auto messages = gui::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].text.StartsWith("Select language successful!"));
  EXPECT_EQ(messages[0].caption, "Keyvane PKI Manager(Admin)");
  // No settings file was written beforehand, so the store creates all eight bytes, with zeros
  // around the id.
  EXPECT_EQ(dataDir.Read("KeyvaneMgr.cfg"), Bytes({0, 0, 0, 0, 0x04, 0x08, 0, 0}));
  EXPECT_EQ(frame->GetTitle(), "Keyvane PKI Manager(Admin)");  // texts change only after a restart
}

TEST_F(LanguageDialog, ChoosingTheCurrentLanguageRewritesSilently) {
  OpenWindow(Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0, 0xEE}));
  dataDir.Write("KeyvaneMgr.cfg", Bytes({1, 0, 0, 0, 0x09, 0x04, 0, 0, 0xEE}));  // changed behind its back
  PressOkWhenShown([](wxSelectLanguageDlg&) {});
  frame->SelectLanguage();
  EXPECT_TRUE(gui::TakeMessages().empty());
  // The first byte is 0 again although the file held 1: the window writes back the settings it
  // read at opening, not the file's present content. The extra ninth byte, 0xEE, survives as well.
  EXPECT_EQ(dataDir.Read("KeyvaneMgr.cfg"), Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0, 0xEE}));
}

// A settings file that cannot be opened for writing, as the fixed one below a folder of
// root's is for a normal user (here a folder in its place, which holds for root too).
TEST_F(LanguageDialog, AChoiceTheFixedFileCannotHoldSurvivesARestartInTheUsersFile) {
  std::filesystem::create_directory(dataDir.File("KeyvaneMgr.cfg"));
  OpenWindow();
  PressOkWhenShown([](wxSelectLanguageDlg& dialog) { dialog.Combo()->SetValue("Chinese"); });
  frame->SelectLanguage();
  gui::TakeMessages();
  EXPECT_EQ(dataDir.Read("config/tokradmin/KeyvaneMgr.cfg"), Bytes({0, 0, 0, 0, 0x04, 0x08, 0, 0}));
  frame->Destroy();
  // Destroy only schedules a top-level window for deletion; pumping events lets the old one go
  // before the next opens.
  gui::Pump();
  OpenWindow();
  EXPECT_EQ(frame->Settings().languageId, 2052u);
}

// This fixture adds no language files, so SelectLanguage reports that and returns without a modal
// dialog, and no press of OK is queued.
TEST_F(Dialogs, NoLanguageFilesIsReported) {
  OpenWindow();
  frame->SelectLanguage();
  const auto messages = gui::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Not find language file!");
  EXPECT_EQ(messages[0].caption, "Keyvane PKI Manager(Admin)");
}

}  // namespace
