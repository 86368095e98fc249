// SPDX-License-Identifier: Apache-2.0
#include "support/window_fixture.h"

#include <wx/app.h>
#include <wx/utils.h>

#include "app/my_app.h"
#include "support/gui_app.h"
#include "views/module_event_callback.h"

void WindowFixture::SetUp() {
  gui::EnsureToolkit();
  ResetModule();
  if (HasFatalFailure()) return;
  // A function-local static, so the registry is enumerated for the first test of the process only;
  // later tests reuse its records and check the stored result again.
  static const bool enumerated = SlotRegistry::Instance().EnumerateSlots(&tokra::ModuleEventCallback);
  ASSERT_TRUE(enumerated);
  // The records outlive each test. Removal drops the old session and token data, and insertion
  // reads the token again as ResetModule left it.
  for (const auto& [id, record] : SlotRegistry::Instance().slots()) {
    record->OnTokenRemoved();
    record->OnTokenInserted();
  }
  gui::TakeMessages();
}

void WindowFixture::TearDown() {
  if (frame != nullptr) {
    gui::Pump();
    // wxWidgets defers deleting a top-level window, so the second pump lets the frame really go
    // before the next test.
    frame->Destroy();
    gui::Pump();
  }
}

void WindowFixture::OpenWindow(const std::string& settings) {
  if (!settings.empty()) dataDir.Write("KeyvaneMgr.cfg", settings);
  frame = tokra::CreateMainWindow(paths);
  static_cast<MyApp*>(wxTheApp)->frame = frame;  // as start-up does
  frame->Show();
  gui::Pump();
}

std::vector<wxTreeItemId> WindowFixture::SlotItems() {
  std::vector<wxTreeItemId> items;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = Tree().GetFirstChild(Tree().GetRootItem(), cookie); child.IsOk();
       child = Tree().GetNextChild(Tree().GetRootItem(), cookie)) {
    items.push_back(child);
  }
  return items;
}

void WindowFixture::Select(CK_SLOT_ID slotId) {
  Tree().SelectItem(slotId == 0 ? Tree().GetRootItem() : Tree().FindSlotItem(slotId));
  gui::Pump();
}

void WindowFixture::SelectDataManagement(CK_SLOT_ID slotId) {
  wxTreeItemIdValue cookie;
  Tree().SelectItem(Tree().GetFirstChild(Tree().FindSlotItem(slotId), cookie));
  gui::Pump();
}

bool WindowFixture::PumpUntil(const std::function<bool()>& done) {
  // 500 passes with a 10 ms sleep give `done` about five seconds, plus the pumping time; one last
  // check follows the final sleep.
  for (int pass = 0; pass < 500; ++pass) {
    gui::Pump();
    if (done()) return true;
    wxMilliSleep(10);
  }
  return done();
}
