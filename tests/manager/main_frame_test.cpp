// SPDX-License-Identifier: Apache-2.0
#include <gmock/gmock.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/xrc/xmlres.h>

#include "app/main_frame.h"
#include "support/gui_app.h"
#include "support/manager_window.h"
#include "views/slot_panels.h"

namespace {

using MainFrame = ManagerWindow;

std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(MainFrame, TitleStatusMinimumSizeAndStartingPane) {
  OpenWindow();
  EXPECT_EQ(frame->GetTitle(), "Keyvane PKI Manager(Admin)");
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Ready");
  EXPECT_EQ(frame->GetMinSize(), wxSize(800, 600));
  EXPECT_EQ(frame->GetSize(), wxSize(800, 600));
  EXPECT_EQ(frame->splitter->GetName(), "Main Splitter");
  EXPECT_EQ(frame->splitter->GetWindow1(), frame->tree);
  EXPECT_EQ(RightPane(), Tree().slotsInfoPanel);
  EXPECT_EQ(frame->tree->GetId(), 1500);
}

TEST_F(MainFrame, MenusInOrderWithTheirTexts) {
  OpenWindow();
  const struct {
    const char* title;
    std::vector<std::pair<const char*, const char*>> items;
  } menus[] = {
      {"&File", {{"ID_MENUITEM_SELECT", "&Select Language"}, {"ID_MENUITEM_EXIT", "E&xit"}}},
      {"&View", {{"ID_MENUITEM_SLOTINFO", "&Slot Info"}, {"ID_MENUITEM_HIDEEMPTYSLOT", "Hide &Empty Slots"}}},
      {"&Operation",
       {{"ID_MENUITEM_SET_LOGIN_TIMER", "Set Login &Timer"},
        {"ID_MENUITEM_LOGIN", "&Login"},
        {"ID_MENUITEM_CHANGEUPIN", "Change User &Pin"},
        {"ID_MENUITEM_CHANGETN", "Change Token &Name"},
        {"ID_MENUITEM_CHANGESOPIN", "&Change SO PIN"},
        {"ID_MENUITEM_UNLOCK", "&Unlock Token"},
        {"ID_MENUITEM_INITTOKEN", "&Init Token"}}},
      {"&Help", {{"ID_MENUITEM_ABOUT", "&About Keyvane PKI Manager..."}}},
  };
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), std::size(menus));
  for (std::size_t m = 0; m < std::size(menus); ++m) {
    EXPECT_EQ(bar->GetMenuLabel(m), menus[m].title);
    wxMenu* menu = bar->GetMenu(m);
    // Stops the test on a wrong item count, so that the loop below looks up just positions that
    // exist and can use the item without a null check.
    ASSERT_EQ(menu->GetMenuItemCount(), menus[m].items.size()) << menus[m].title;
    for (std::size_t i = 0; i < menus[m].items.size(); ++i) {
      const wxMenuItem* item = menu->FindItemByPosition(i);
      EXPECT_EQ(item->GetId(), XRCID(menus[m].items[i].first)) << menus[m].items[i].first;
      EXPECT_EQ(item->GetItemLabel(), menus[m].items[i].second);
    }
  }
  EXPECT_TRUE(bar->FindItem(XRCID("ID_MENUITEM_HIDEEMPTYSLOT"))->IsCheckable());
}

TEST_F(MainFrame, FirstStartWritesTheDefaultSettings) {
  OpenWindow();
  // The first four bytes are the hide setting, 0 for off. The other four are the language ID in
  // little-endian order: 0x09 + 0x04 * 256 = 1033.
  EXPECT_EQ(dataDir.Read("KeyvaneMgr.cfg"), Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0}));
}

TEST_F(MainFrame, ToggleHideEmptySlotsRebuildsAndWritesTheSettings) {
  OpenWindow();
  EXPECT_EQ(SlotItems().size(), 4u);
  frame->ToggleHideEmptySlots();
  EXPECT_EQ(dataDir.Read("KeyvaneMgr.cfg"), Bytes({1, 0, 0, 0, 0x09, 0x04, 0, 0}));
  EXPECT_EQ(SlotItems().size(), 3u);
  // The root is the answer for a slot that has no item, so this shows that the empty slot is the
  // one that left the tree.
  EXPECT_EQ(Tree().FindSlotItem(standin::kEmptySlot), Tree().GetRootItem());
  EXPECT_EQ(Tree().slotsInfoPanel->List()->GetItemCount(), 3);
  EXPECT_EQ(RightPane(), Tree().slotsInfoPanel);
  // The check mark is brought up to date by the update pass, not by the toggle itself, so it is
  // read after one.
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  gui::Pump();
  EXPECT_TRUE(frame->GetMenuBar()->IsChecked(XRCID("ID_MENUITEM_HIDEEMPTYSLOT")));
  frame->ToggleHideEmptySlots();
  EXPECT_EQ(SlotItems().size(), 4u);
  EXPECT_EQ(dataDir.Read("KeyvaneMgr.cfg"), Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0}));
}

TEST_F(MainFrame, AChoiceThatCannotBeSavedIsSaidSoOnTheErrorStream) {
  // A plain file stands where the path needs a directory, so nothing can be created below it and
  // the system reports "Not a directory". File permissions would not do, since they do not hold
  // back a superuser.
  dataDir.Write("a-file", "");
  paths.dataDirectory = dataDir.File("a-file/vxsrv");
  paths.userSettingsDirectory = dataDir.File("a-file/config/tokradmin");
  OpenWindow();
  // Capturing starts after the window is open, so the text compared comes from the toggle and not
  // from the start.
  testing::internal::CaptureStderr();
  frame->ToggleHideEmptySlots();
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("tokradmin: the settings could not be saved in " + paths.UserSettingsFile() +
                                 ": Not a directory\n"));
}

TEST_F(MainFrame, SlotInfoCommandSelectsTheRootAndShowsTheSlotList) {
  OpenWindow();
  // Leaves the root first; otherwise the command would find the root selected already and the test
  // could not tell whether it did anything.
  Select(standin::kReadySlot);
  ASSERT_EQ(RightPane(), Tree().tokenInfoPanel);
  frame->ShowSlotInfo();
  EXPECT_EQ(Tree().GetSelection(), Tree().GetRootItem());
  EXPECT_EQ(RightPane(), Tree().slotsInfoPanel);
}

// The Operation menu's states after an update pass with the given selection.
std::vector<bool> OperationStates(wxMainFrame* frame) {
  // Enabled states are set by update handlers, so without this pass the result would be those of
  // an earlier selection.
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  wxMenuBar* bar = frame->GetMenuBar();
  std::vector<bool> states;
  for (const char* id :
       {"ID_MENUITEM_SET_LOGIN_TIMER", "ID_MENUITEM_LOGIN", "ID_MENUITEM_CHANGETN", "ID_MENUITEM_CHANGEUPIN",
        "ID_MENUITEM_INITTOKEN", "ID_MENUITEM_UNLOCK", "ID_MENUITEM_CHANGESOPIN"}) {
    states.push_back(bar->IsEnabled(XRCID(id)));
  }
  return states;
}

TEST_F(MainFrame, OperationMenuFollowsTheSelection) {
  OpenWindow();
  const std::vector<bool> all(7, true), none(7, false);
  // The positions follow the ID list in OperationStates, not the order of the menu: index 1 is the
  // login and index 4 the initialisation, which is why onlyInit has its one true value there.
  const std::vector<bool> allButLogin{true, false, true, true, true, true, true};
  const std::vector<bool> onlyInit{false, false, false, false, true, false, false};

  Select(standin::kReadySlot);
  EXPECT_EQ(OperationStates(frame), all);
  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  EXPECT_EQ(OperationStates(frame), allButLogin);
  Select(standin::kUnreadableSlot);
  EXPECT_EQ(OperationStates(frame), onlyInit);
  Select(standin::kEmptySlot);
  EXPECT_EQ(OperationStates(frame), none);
  SelectDataManagement(standin::kReadySlot);
  EXPECT_EQ(OperationStates(frame), none);
  Select(standin::kSecondTokenSlot);
  EXPECT_EQ(OperationStates(frame), all);
  Select(0);  // the root has no payload: nothing applies
  EXPECT_EQ(OperationStates(frame), none);
  Select(standin::kSecondTokenSlot);
  // The starting point has to be all enabled: after a pass that left everything disabled, keeping
  // the states and disabling them would look the same.
  ASSERT_EQ(OperationStates(frame), all);
  Tree().Unselect();  // no selection: the menu keeps the previous states
  EXPECT_EQ(OperationStates(frame), all);
}

TEST_F(MainFrame, HideSettingFromTheFileAndOddValues) {
  // The record stops after the hide setting, here 2, so the language is not in the file and comes
  // out as 1033.
  OpenWindow(Bytes({2, 0, 0, 0}));
  EXPECT_EQ(frame->settings.languageId, 1033u);
  EXPECT_EQ(SlotItems().size(), 4u);                            // only exactly 1 hides slots in the tree
  EXPECT_EQ(Tree().slotsInfoPanel->List()->GetItemCount(), 3);  // the list hides for any non-zero value
}

}  // namespace
