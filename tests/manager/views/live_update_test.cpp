// SPDX-License-Identifier: Apache-2.0
#include <wx/button.h>

#include "app/my_app.h"
#include "support/gui_app.h"
#include "support/manager_window.h"
#include "support/stand_in.h"
#include "token/slot_event.h"
#include "views/flag_text.h"
#include "views/module_event_callback.h"
#include "views/slot_panels.h"
#include "views/token_info_panel.h"

namespace {

// Changes the simulated module's state and checks that the tree, the panels and the slot records
// follow. News travels by two routes: worker threads queue slot events to the tree or the token
// panel, and the module's own callback queues view changes. Both are handled only while events are
// pumped, so a test triggers a change, pumps, and then looks at the window. Where the outcome is a
// visible change it pumps until that appears; where nothing may change it flushes the module's
// events first and pumps once. App() casts without a check and so needs the running application to
// be a MyApp.
MyApp& App() { return *static_cast<MyApp*>(wxTheApp); }

// The window with the worker threads running as at start-up, sending to their
// production targets.
class LiveUpdate : public ManagerWindow {
 protected:
  // A fatal assertion in this helper leaves the helper but not the calling test, which would then
  // run on without a monitor.
  void StartMonitor() {
    // The target is passed as a function, not a pointer, so that it can be looked up when there is
    // an event to send and can give null once the window has gone.
    ASSERT_TRUE(SlotRegistry::Instance().StartMonitor([] { return tokra::MonitorEventTarget(App()); }));
  }
  void StartTimeoutWatch() {
    ASSERT_TRUE(SlotRegistry::Instance().StartTimeoutWatch([] { return tokra::TimeoutEventTarget(App()); }));
  }
  // Stops the workers, lets every module event already queued be delivered and handled,
  // and proves every payload was freed.
  void TearDown() override {
    // The order matters. With the workers stopped nothing new comes from them, the flush then
    // delivers the module's callbacks, and the pump handles what both left in the queue. Counting
    // payloads earlier would report ones still waiting, and the base class comes last because the
    // handlers need the window.
    SlotRegistry::Instance().StopWorkers();
    p11sim_flush_events();
    gui::Pump();
    EXPECT_EQ(wxSlotEventClientData::LiveCount(), 0);
    ManagerWindow::TearDown();
  }
  // For a slot without an item FindSlotItem gives the root, so this returns the root's text
  // instead of failing.
  wxString ItemText(CK_SLOT_ID slot) { return Tree().GetItemText(Tree().FindSlotItem(slot)); }
};

TEST_F(LiveUpdate, RemovalAndInsertionReachTheTreeAndTheSlotList) {
  OpenWindow();
  StartMonitor();
  ASSERT_EQ(p11sim_remove_token(standin::kSecondTokenSlot), CKR_OK);
  ASSERT_TRUE(PumpUntil([&] { return ItemText(standin::kSecondTokenSlot).EndsWith("<Card not found>"); }));
  // The item id is kept and used again after the insertion, which also proves that the item is
  // changed in place and not replaced.
  const wxTreeItemId item = Tree().FindSlotItem(standin::kSecondTokenSlot);
  EXPECT_EQ(Payload(item)->kind, kEmptySlotItem);
  EXPECT_EQ(Tree().GetChildrenCount(item, false), 0u);
  // Row 3 is the fourth slot and column 1 the card status.
  EXPECT_EQ(Tree().SlotsInfoPanel()->List()->GetItemText(3, 1), "<Card not found>");

  ASSERT_EQ(p11sim_insert_token(standin::kSecondTokenSlot), CKR_OK);
  ASSERT_TRUE(PumpUntil([&] { return ItemText(standin::kSecondTokenSlot) == "Tokra Reader Four [Bob]"; }));
  EXPECT_EQ(Payload(item)->kind, kTokenItem);
  EXPECT_EQ(Tree().GetChildrenCount(item, false), 1u);
  EXPECT_EQ(Tree().SlotsInfoPanel()->List()->GetItemText(3, 1), "Token is inserted and ready to use");
}

// The module may tell of the login a removal ended before the monitor tells of the
// removal: the view change it queued must not give the emptied slot a token label again.
TEST_F(LiveUpdate, ALoginEndedByARemovalLeavesTheEmptiedSlotAlone) {
  OpenWindow();
  Select(standin::kReadySlot);
  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  uint32_t code = kModuleEventTokenInitialized;
  // This only queues a view change. It stays pending until the pump further down, after the
  // removal has been handled.
  tokra::ModuleEventCallback(standin::kReadySlot, &code);
  ASSERT_EQ(p11sim_remove_token(standin::kReadySlot), CKR_OK);
  // No monitor runs in this test, so its two steps are done by hand in its order: first the record
  // is updated, then the event goes to the tree.
  SlotRegistry::Instance().OnTokenRemoved(standin::kReadySlot);
  wxCommandEvent removed(SlotEvent);
  // TearDown counts live payloads, so the test also fails if the tree's handler does not free this
  // one.
  removed.SetClientObject(new wxSlotEventClientData(standin::kReadySlot));
  Tree().GetEventHandler()->ProcessEvent(removed);  // the removal reaches the tree before the queued change
  gui::Pump();
  EXPECT_EQ(ItemText(standin::kReadySlot), "Tokra Reader One <Card not found>");
  EXPECT_EQ(RightPane(), Tree().SlotsInfoPanel());
}

TEST_F(LiveUpdate, WithEmptySlotsHiddenARemovedSlotLeavesAndReturnsAtTheEnd) {
  // The explicit length of 4 is needed because the bytes after the first are zero and would
  // otherwise end the string.
  OpenWindow(std::string("\x01\0\0\0", 4));
  StartMonitor();
  // Four slots less the empty one.
  ASSERT_EQ(SlotItems().size(), 3u);
  ASSERT_EQ(p11sim_remove_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(PumpUntil([&] { return SlotItems().size() == 2; }));
  // Getting the root back means that the slot has no item.
  EXPECT_EQ(Tree().FindSlotItem(standin::kReadySlot), Tree().GetRootItem());

  ASSERT_EQ(p11sim_insert_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(PumpUntil([&] { return SlotItems().size() == 3; }));
  // The slot was first in the tree before its removal. It comes back as a new item behind the
  // other two, so an item id from before the removal must not be reused.
  const wxTreeItemId last = SlotItems().back();
  EXPECT_EQ(Tree().GetItemText(last), "Tokra Reader One [Alice Token]");
  EXPECT_EQ(Payload(last)->kind, kTokenItem);
}

TEST_F(LiveUpdate, RemovingTheTokenOnShowReturnsToTheSlotList) {
  OpenWindow();
  StartMonitor();
  Select(standin::kReadySlot);
  ASSERT_EQ(RightPane(), Tree().TokenInfoPanel());
  ASSERT_EQ(p11sim_remove_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(PumpUntil([&] { return RightPane() == Tree().SlotsInfoPanel(); }));
  // Slot 0 means that no slot is current.
  EXPECT_EQ(Tree().CurrentSlot(), 0u);
  EXPECT_EQ(ItemText(standin::kReadySlot), "Tokra Reader One <Card not found>");
  EXPECT_EQ(Record(standin::kReadySlot).Session(), 0u);
}

TEST_F(LiveUpdate, ExpiredLoginReachesTheTokenPanel) {
  // Logging in before the window opens lets the tree pick up the login while it is built, so no
  // event is needed to mark the item.
  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  OpenWindow();
  StartTimeoutWatch();
  Select(standin::kReadySlot);
  wxButton* login = Tree().TokenInfoPanel()->Button("ID_BUTTON_LOGIN");
  ASSERT_FALSE(login->IsEnabled());

  ASSERT_EQ(p11sim_expire_login(standin::kReadySlot), CKR_OK);
  // The button is the visible end of the chain; the record and the item's payload are checked
  // afterwards, since each holds its own login state.
  ASSERT_TRUE(PumpUntil([&] { return login->IsEnabled(); }));
  EXPECT_FALSE(Record(standin::kReadySlot).IsLoggedIn());
  EXPECT_FALSE(Payload(Tree().FindSlotItem(standin::kReadySlot))->loggedIn);
}

TEST_F(LiveUpdate, WorkerTargetsFollowTheWindow) {
  OpenWindow();
  EXPECT_EQ(tokra::MonitorEventTarget(App()), &Tree());
  EXPECT_EQ(tokra::TimeoutEventTarget(App()), Tree().TokenInfoPanel());
  frame->Destroy();
  // Destroy() on a top-level window defers the deletion, so the frame is really gone only after
  // events are pumped. The fixture's pointer is then cleared because it no longer refers to a live
  // window.
  gui::Pump();
  frame = nullptr;
  EXPECT_EQ(tokra::MonitorEventTarget(App()), nullptr);
  EXPECT_EQ(tokra::TimeoutEventTarget(App()), nullptr);
  EXPECT_EQ(wxSlotTree::instance, nullptr);
}

// After Hide Empty Slots or Slot Info the slot list shows and no slot is current, so a
// later end of that slot's login leaves the user where they are.
TEST_F(LiveUpdate, ALoginEndAfterAReturnToTheSlotListKeepsTheSlotList) {
  const std::function<void(wxMainFrame&)> commands[] = {
      [](wxMainFrame& window) { window.ToggleHideEmptySlots(); },
      [](wxMainFrame& window) { window.ShowSlotInfo(); },
  };
  OpenWindow();
  // Each pass logs in again because the previous one ended with a logout. Both use the same
  // window, so the second pass runs with the empty-slot setting already toggled.
  for (const auto& command : commands) {
    ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
    Select(standin::kReadySlot);
    ASSERT_EQ(RightPane(), Tree().TokenInfoPanel());
    command(*frame);
    EXPECT_EQ(Tree().CurrentSlot(), 0u);
    ASSERT_EQ(p11sim_command("logout 1", nullptr, 0), CKR_OK);  // the module calls back with code 2
    // The slot list is already on show, so waiting for it would succeed at once and prove nothing.
    // Flushing and then pumping makes sure the logout has been handled before the checks.
    p11sim_flush_events();
    gui::Pump();
    EXPECT_EQ(RightPane(), Tree().SlotsInfoPanel());
    EXPECT_NE(Tree().GetSelection(), Tree().FindSlotItem(standin::kReadySlot));
  }
}

TEST_F(LiveUpdate, TokenInitialisedOutsideLogsOutAndRefillsThePanel) {
  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  OpenWindow();
  Select(standin::kReadySlot);
  wxTokenInfoPanel* panel = Tree().TokenInfoPanel();
  ASSERT_FALSE(panel->Button("ID_BUTTON_LOGIN")->IsEnabled());
  // Row 4 of the token list holds the flags.
  const wxString flagsBefore = panel->TokenList()->GetItemText(4, 1);

  // The command text names the slot by number, which has to agree with kReadySlot.
  ASSERT_EQ(p11sim_command("init 1 Fresh", nullptr, 0), CKR_OK);  // code 4108
  ASSERT_TRUE(PumpUntil([&] { return ItemText(standin::kReadySlot) == "Tokra Reader One [Fresh]"; }));
  EXPECT_EQ(panel->TokenList()->GetItemText(0, 1), "Fresh");
  EXPECT_TRUE(panel->Button("ID_BUTTON_LOGIN")->IsEnabled());
  EXPECT_FALSE(Payload(Tree().FindSlotItem(standin::kReadySlot))->loggedIn);
  EXPECT_FALSE(Record(standin::kReadySlot).IsLoggedIn());
  EXPECT_EQ(Record(standin::kReadySlot).Session(), 0u);
  const wxString flagsAfter = panel->TokenList()->GetItemText(4, 1);
  EXPECT_EQ(flagsAfter, tokra::FormatTokenFlags(Record(standin::kReadySlot).Snapshot().tokenFlags));
  EXPECT_NE(flagsAfter, flagsBefore);  // the user PIN is gone: the rows were read again
}

TEST_F(LiveUpdate, LoginEndedWhileDataManagementShowsSelectsTheTokenAgain) {
  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  OpenWindow();
  SelectDataManagement(standin::kReadySlot);
  ASSERT_EQ(RightPane(), Tree().DataMgrPanel());
  ASSERT_EQ(p11sim_command("logout 1", nullptr, 0), CKR_OK);  // the module calls back with code 2
  // The selection was on the token's child item. The ended login must move it up to the token
  // item, which brings the token panel back.
  ASSERT_TRUE(PumpUntil([&] { return RightPane() == Tree().TokenInfoPanel(); }));
  EXPECT_EQ(Tree().GetSelection(), Tree().FindSlotItem(standin::kReadySlot));
  EXPECT_TRUE(Tree().TokenInfoPanel()->Button("ID_BUTTON_LOGIN")->IsEnabled());
}

TEST_F(LiveUpdate, LabelChangedOutsideReachesItemAndTokenNameRow) {
  OpenWindow();
  Select(standin::kReadySlot);
  // One event has to update two places, the tree item and row 0 of the token list, which is the
  // token name.
  ASSERT_EQ(p11sim_command("label 1 Renamed", nullptr, 0), CKR_OK);  // code 11
  ASSERT_TRUE(PumpUntil([&] { return ItemText(standin::kReadySlot) == "Tokra Reader One [Renamed]"; }));
  EXPECT_EQ(Tree().TokenInfoPanel()->TokenList()->GetItemText(0, 1), "Renamed");
}

TEST_F(LiveUpdate, EventsForSlotsWithoutItemChangeNothing) {
  OpenWindow();
  uint32_t code = kModuleEventLabelChanged;
  // Slot 77 has no tree item, and a lookup for it gives the root. The handler must notice this and
  // leave the root and the real slots as they are.
  tokra::ModuleEventCallback(77, &code);
  code = kModuleEventTokenInitialized;
  // This slot does have an item but no token, so news of an initialised token must not give it a
  // token label.
  tokra::ModuleEventCallback(standin::kEmptySlot, &code);
  // A null code pointer must be tolerated and change nothing.
  tokra::ModuleEventCallback(standin::kReadySlot, nullptr);
  gui::Pump();
  EXPECT_EQ(SlotItems().size(), 4u);
  EXPECT_EQ(ItemText(standin::kEmptySlot), "Tokra Reader Two <Card not found>");
}

}  // namespace
