// SPDX-License-Identifier: Apache-2.0
// The windows over the stand-in built without its extension table, chosen as
// `tokradmin --module` chooses a module: renaming and the login timer greyed, with the
// tooltip that says why, and everything else at work.
#include <string>
#include <vector>

#include <wx/menu.h>
#include <wx/xrc/xmlres.h>

#include "data/view_value_dlg.h"
#include "dialogs/login_dlg.h"
#include "support/dialog_driver.h"
#include "support/gui_app.h"
#include "support/manager_window.h"
#include "token/module_binding.h"
#include "views/token_commands.h"

namespace {

using standin::kReadySlot;

constexpr char kRenamingNotOffered[] = "The PKCS#11 module does not offer renaming tokens";
constexpr char kLoginTimerNotOffered[] = "The PKCS#11 module does not offer a login timer";

class WithoutExtensionTable : public ManagerWindow {
 protected:
  void ResetModule() override {
    if (tokra::ProcessFunctionList() == nullptr) {
      ModuleBinding::Choose(P11SIM_NOAUX_MODULE, tokra::ExtensionTable::kOptional);
    }
    ManagerWindow::ResetModule();
  }
  void SetUp() override {
    ManagerWindow::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow();
    Select(kReadySlot);
    ASSERT_EQ(RightPane(), Tree().TokenInfoPanel());
  }
  wxTokenInfoPanel& Panel() { return *Tree().TokenInfoPanel(); }
};

TEST_F(WithoutExtensionTable, TheModuleIsTakenWithoutATableAndNoCallbackIsRegistered) {
  EXPECT_EQ(GetAuxFunctions(), nullptr);
  for (const auto& [id, record] : SlotRegistry::Instance().slots()) {
    EXPECT_EQ(record->AuxFunctions(), nullptr) << "slot " << id;
  }
  EXPECT_EQ(SlotItems().size(), 4u);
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
  drive::WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [](wxLoginDlg& dialog) {
    dialog.PinField()->SetValue(standin::kUserPin);
    drive::Press(dialog, wxID_OK);
  });
  Panel().OnLogin();
  EXPECT_TRUE(gui::TakeMessages().empty());
  EXPECT_TRUE(Record(kReadySlot).IsLoggedIn());
  EXPECT_EQ(RightPane(), Tree().DataMgrPanel());
}

// A module chosen so is held to the standard: the viewer reads a list it refuses one
// attribute at a time and shows the attributes the module answers, in the usual order.
TEST_F(WithoutExtensionTable, TheViewerShowsTheAttributesTheModuleAnswers) {
  // A private key the module stores with five of the twenty attributes of the list.
  ASSERT_EQ(p11sim_load_scenario_text(standin::ScenarioWithABareKey().c_str()), CKR_OK);
  Record(standin::kSecondTokenSlot).OnTokenRemoved();
  Record(standin::kSecondTokenSlot).OnTokenInserted();
  CK_SESSION_HANDLE session = 0;
  ASSERT_EQ(Record(standin::kSecondTokenSlot).GetSession(&session), CKR_OK);
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  ASSERT_EQ(p11->C_FindObjectsInit(session, nullptr, 0), CKR_OK);
  ObjectEntry key;
  key.objectClass = CKO_PRIVATE_KEY;
  CK_ULONG found = 0;
  ASSERT_EQ(p11->C_FindObjects(session, &key.objectHandle, 1, &found), CKR_OK);
  ASSERT_EQ(p11->C_FindObjectsFinal(session), CKR_OK);
  ASSERT_EQ(found, 1u);

  wxViewValueDlg viewer(standin::kSecondTokenSlot, frame, key);
  EXPECT_EQ(viewer.GetTitle(), "Private Key");
  std::vector<std::string> rows;
  for (long row = 0; row < viewer.FieldList()->GetItemCount(); ++row) {
    rows.push_back(viewer.FieldList()->GetItemText(row).utf8_string() + " " +
                   viewer.FieldList()->GetItemText(row, 1).utf8_string());
  }
  EXPECT_EQ(rows,
            (std::vector<std::string>{"CKA_ID ", "CKA_LABEL ", "CKA_PRIVATE FALSE", "CKA_TOKEN TRUE", "CKA_CLASS "}));
}

// The watch has no table to ask, so it ends at once; stopping it needs no module call.
TEST_F(WithoutExtensionTable, TheTimeoutWatchAsksNothing) {
  ASSERT_TRUE(SlotRegistry::Instance().StartTimeoutWatch([] { return nullptr; }));
  SlotRegistry::Instance().StopWorkers();
  EXPECT_TRUE(gui::TakeMessages().empty());
}

}  // namespace
