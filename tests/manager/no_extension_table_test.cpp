// SPDX-License-Identifier: Apache-2.0
// The windows over the stand-in built without its extension table, chosen as
// `tokradmin --module` chooses a module: renaming and the login timer greyed, with the
// tooltip that says why, and everything else at work.
#include <wx/menu.h>
#include <wx/xrc/xmlres.h>

#include "dialogs/login_dlg.h"
#include "support/dialog_driver.h"
#include "support/gui_app.h"
#include "support/manager_window.h"
#include "token/module_binding.h"
#include "views/token_commands.h"

namespace {

using standin::kReadySlot;

// Pins down what a missing extension table changes in the windows and what it leaves alone. The
// fixture settles the module choice before the base class resets the module, then opens the window
// with the ready slot selected and its token panel on the right. From there the tests look at the
// slot records, the panel's buttons, both menus, a login through the real dialog and the timeout
// watch. The two texts are expected word for word as tooltip and menu help.
constexpr char kRenamingNotOffered[] = "The PKCS#11 module does not offer renaming tokens";
constexpr char kLoginTimerNotOffered[] = "The PKCS#11 module does not offer a login timer";

class WithoutExtensionTable : public ManagerWindow {
 protected:
  void ResetModule() override {
    // The choice is made just while the process has no function list yet, and before the base
    // class resets the module. Later tests in the same process find the list in place and keep the
    // module chosen first.
    if (tokra::ProcessFunctionList() == nullptr) {
      ModuleBinding::Choose(P11SIM_NOAUX_MODULE, tokra::ExtensionTable::kOptional);
    }
    ManagerWindow::ResetModule();
  }
  void SetUp() override {
    ManagerWindow::SetUp();
    // A fatal assertion in the base SetUp ends that function alone, so without this check the
    // window would be opened on a half-made fixture.
    if (HasFatalFailure()) return;
    OpenWindow();
    Select(kReadySlot);
    ASSERT_EQ(RightPane(), Tree().tokenInfoPanel);
  }
  wxTokenInfoPanel& Panel() { return *Tree().tokenInfoPanel; }
};

TEST_F(WithoutExtensionTable, TheModuleIsTakenWithoutATableAndNoCallbackIsRegistered) {
  EXPECT_EQ(GetAuxFunctions(), nullptr);
  for (const auto& [id, record] : SlotRegistry::Instance().slots()) {
    EXPECT_EQ(record->AuxFunctions(), nullptr) << "slot " << id;
  }
  EXPECT_EQ(SlotItems().size(), 4u);
  // Renaming below the windows has to answer with an error code too, since there is no table to
  // call through.
  EXPECT_EQ(Record(kReadySlot).SetLabel("Renamed"), CKR_FUNCTION_NOT_SUPPORTED);
}

TEST_F(WithoutExtensionTable, RenamingIsGreyedOnThePanelWithItsTooltip) {
  wxButton* rename = Panel().Button("ID_BUTTON_CHANGETOKENNAME");
  EXPECT_FALSE(rename->IsEnabled());
  EXPECT_EQ(rename->GetToolTipText(), kRenamingNotOffered);
  for (const char* name : {"ID_BUTTON_LOGIN", "ID_BUTTON_CHANGEUSERPIN", "ID_BUTTON_CHANGESOPIN",
                           "ID_BUTTON_UNLOCKTOKEN", "ID_BUTTON_INITTOKEN"}) {
    EXPECT_TRUE(Panel().Button(name)->IsEnabled()) << name;
  }
}

// The Operation menu and the token's context menu alike.
TEST_F(WithoutExtensionTable, RenamingAndTheTimerAreGreyedInBothMenusWithTheirHelp) {
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  wxMenu& context = Tree().ContextMenu();
  context.UpdateUI(&Tree());
  // The null entry stands for the menu bar, which is no wxMenu but offers the same lookup by ID;
  // the lambda below picks between the two.
  for (wxMenu* menu : {static_cast<wxMenu*>(nullptr), &context}) {
    const auto item = [&](const char* id) {
      return menu != nullptr ? menu->FindItem(XRCID(id)) : frame->GetMenuBar()->FindItem(XRCID(id));
    };
    EXPECT_FALSE(item("ID_MENUITEM_CHANGETN")->IsEnabled());
    EXPECT_EQ(item("ID_MENUITEM_CHANGETN")->GetHelp(), kRenamingNotOffered);
    EXPECT_FALSE(item("ID_MENUITEM_SET_LOGIN_TIMER")->IsEnabled());
    EXPECT_EQ(item("ID_MENUITEM_SET_LOGIN_TIMER")->GetHelp(), kLoginTimerNotOffered);
    for (const char* id : {"ID_MENUITEM_LOGIN", "ID_MENUITEM_CHANGEUPIN", "ID_MENUITEM_INITTOKEN", "ID_MENUITEM_UNLOCK",
                           "ID_MENUITEM_CHANGESOPIN"}) {
      EXPECT_TRUE(item(id)->IsEnabled()) << id;
      EXPECT_EQ(item(id)->GetHelp(), "") << id;
    }
  }
}

TEST_F(WithoutExtensionTable, LoginWorksAndOpensTheDataManagement) {
  // The handler has to be in place before OnLogin, which brings up the dialog that it fills in and
  // confirms.
  drive::WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [](wxLoginDlg& dialog) {
    dialog.pinField->SetValue(standin::kUserPin);
    drive::Press(dialog, wxID_OK);
  });
  Panel().OnLogin();
  EXPECT_TRUE(gui::TakeMessages().empty());
  EXPECT_TRUE(Record(kReadySlot).IsLoggedIn());
  EXPECT_EQ(RightPane(), Tree().dataMgrPanel);
}

// The watch has no table to ask, so it ends at once; stopping it needs no module call.
TEST_F(WithoutExtensionTable, TheTimeoutWatchAsksNothing) {
  ASSERT_TRUE(SlotRegistry::Instance().StartTimeoutWatch([] { return nullptr; }));
  SlotRegistry::Instance().StopWorkers();
  EXPECT_TRUE(gui::TakeMessages().empty());
}

}  // namespace
