#include "support/manager_window.h"

#include <cstring>

#include <wx/app.h>
#include <wx/utils.h>

#include "app/my_app.h"
#include "support/gui_app.h"
#include "support/stand_in.h"
#include "views/module_event_callback.h"

void ManagerWindow::SetUp() {
  gui::EnsureToolkit();
  standin::Reset();
  if (HasFatalFailure()) return;
  static const bool enumerated = SlotRegistry::Instance().EnumerateSlots(&ModuleEventCallback);
  ASSERT_TRUE(enumerated);
  for (const auto& [id, record] : SlotRegistry::Instance().slots()) {
    record->OnTokenRemoved();
    record->OnTokenInserted();
  }
  // Drops messages left from before, so that a test sees only its own.
  gui::TakeMessages();
}

void ManagerWindow::TearDown() {
  // The frame stays null in a test that never opened the window. Destroy only schedules a
  // top-level window for deletion; the second Pump does the idle work that deletes it.
  if (frame != nullptr) {
    gui::Pump();
    frame->Destroy();
    gui::Pump();
  }
}

void ManagerWindow::OpenWindow(const std::string& settings) {
  // Written before the frame is created, so that the file is already there during start-up.
  if (!settings.empty()) dataDir.Write("KeyvaneMgr.cfg", settings);
  ManagerPaths paths;
  paths.lockDirectory = dataDir.path();
  paths.dataDirectory = dataDir.path();
  frame = CreateMainWindow(paths);
  static_cast<MyApp*>(wxTheApp)->frame = frame;  // as start-up does
  frame->Show();
  gui::Pump();
}

std::vector<wxTreeItemId> ManagerWindow::SlotItems() {
  std::vector<wxTreeItemId> items;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = Tree().GetFirstChild(Tree().GetRootItem(), cookie); child.IsOk();
       child = Tree().GetNextChild(Tree().GetRootItem(), cookie)) {
    items.push_back(child);
  }
  return items;
}

void ManagerWindow::Select(CK_SLOT_ID slotId) {
  Tree().SelectItem(slotId == 0 ? Tree().GetRootItem() : Tree().FindSlotItem(slotId));
  gui::Pump();
}

void ManagerWindow::SelectDataManagement(CK_SLOT_ID slotId) {
  wxTreeItemIdValue cookie;
  Tree().SelectItem(Tree().GetFirstChild(Tree().FindSlotItem(slotId), cookie));
  gui::Pump();
}

bool ManagerWindow::PumpUntil(const std::function<bool()>& done) {
  // 500 passes with 10 ms of sleep make at least five seconds. The call after the loop catches a
  // condition that came true during the last sleep.
  for (int pass = 0; pass < 500; ++pass) {
    gui::Pump();
    if (done()) return true;
    wxMilliSleep(10);
  }
  return done();
}

CK_RV ManagerWindow::LoginUser(CK_SLOT_ID slotId) {
  return Record(slotId).Login(reinterpret_cast<const CK_UTF8CHAR*>(standin::kUserPin), std::strlen(standin::kUserPin));
}
