// SPDX-License-Identifier: Apache-2.0
// A main window over whatever PKCS#11 module a derived fixture prepares, with its
// settings and language files in a private directory. The slot registry is the
// process's one registry, brought back to the module's state for every test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_frame.h"
#include "data/data_mgr_panel.h"
#include "temp_dir.h"
#include "token/slot_registry.h"
#include "views/slot_panels.h"
#include "views/slot_tree.h"
#include "views/token_info_panel.h"

class WindowFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the module on first use and brings its tokens back to the fixture's state.
  virtual void ResetModule() = 0;

  // Creates the main window; `settings` are the settings file's bytes, if any.
  void OpenWindow(const std::string& settings = {});
  // Selects the slot's item (or the root for slot 0), as a click would.
  void Select(CK_SLOT_ID slotId);
  void SelectDataManagement(CK_SLOT_ID slotId);
  // Pumps the event loop until `done` holds or a generous bound passed.
  bool PumpUntil(const std::function<bool()>& done);

  wxSlotTree& Tree() { return *frame->Tree(); }
  wxWindow* RightPane() { return frame->Splitter()->GetWindow2(); }
  SlotRecord& Record(CK_SLOT_ID slotId) { return *SlotRegistry::Instance().Find(slotId); }
  wxItemData* Payload(const wxTreeItemId& item) { return Tree().ItemData(item); }
  std::vector<wxTreeItemId> SlotItems();

  TempDir dataDir;
  // Every file of the window in the private directory, the user's settings folder too.
  ManagerPaths paths{dataDir.Path(), dataDir.Path(), dataDir.File("config/tokradmin")};
  wxMainFrame* frame = nullptr;
};
