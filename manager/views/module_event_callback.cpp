// SPDX-License-Identifier: Apache-2.0
#include "module_event_callback.h"

#include <wx/app.h>

#include "data/data_mgr_panel.h"
#include "token/slot_event.h"
#include "token/slot_registry.h"
#include "views/info_rows.h"
#include "views/slot_tree.h"
#include "views/token_info_panel.h"

namespace tokra {

namespace {

// Shows the token's current label in its tree item and, when it is the slot on show,
// in the token panel; for an ended login also the logged-out state. GUI thread only.
void ShowTokenChange(CK_SLOT_ID slotId, bool loginEnded) {
  wxSlotTree* tree = wxSlotTree::instance;
  SlotRecord* record = SlotRegistry::Instance().Find(slotId);
  // The token may have left since the module's thread queued this change (a login
  // the removal ended is reported alongside the removal): its slot then shows empty.
  if (tree == nullptr || record == nullptr || !record->TokenPresent()) return;
  const wxTreeItemId item = tree->FindSlotItem(slotId);
  if (item == tree->RootItem()) return;
  const SlotState state = record->Snapshot();
  tree->SetItemText(item, TokenItemText(state));
  if (slotId != tree->CurrentSlot()) return;
  if (wxTokenInfoPanel* panel = tree->TokenInfoPanel()) {
    panel->SetTokenNameValue(ToDisplayText(state.label));
    if (loginEnded) {
      panel->MarkLoggedOut(slotId);
      panel->FillTokenInfo(slotId, state.tokenInfoValid);
    }
  }
  if (loginEnded && tree->DataMgrPanel() != nullptr) tree->DataMgrPanel()->UpdateLoginState(slotId);
}

void QueueTokenChange(CK_SLOT_ID slotId, bool loginEnded) {
  if (wxTheApp != nullptr) wxTheApp->CallAfter([slotId, loginEnded] { ShowTokenChange(slotId, loginEnded); });
}

void HandleModuleEvent(CK_SLOT_ID slotId, uint32_t* eventCode) {
  if (eventCode == nullptr) return;
  const uint32_t code = *eventCode;
  SlotRecord* record = SlotRegistry::Instance().Find(slotId);
  if (record == nullptr || !record->TokenPresent()) return;
  switch (code) {
    case kModuleEventUserLoggedOut:
    case kModuleEventSoLoggedOut:
    case kModuleEventLoginExpired: {
      record->Logout();
      record->UpdateTokenInfo();
      wxSlotTree* tree = wxSlotTree::instance;
      if (tree != nullptr) tokra::QueueSlotEvent(tree->TokenInfoPanel(), slotId);
      break;
    }
    case kModuleEventLabelChanged:
      record->UpdateTokenInfo();
      QueueTokenChange(slotId, false);
      break;
    case kModuleEventTokenInitialized:
      record->Logout();
      record->UpdateTokenInfo();
      QueueTokenChange(slotId, true);
      break;
    default: record->UpdateTokenInfo(); break;
  }
}

}  // namespace

// Called from the module's C code: nothing may unwind into it.
void ModuleEventCallback(CK_SLOT_ID slotId, uint32_t* eventCode) noexcept {
  try {
    HandleModuleEvent(slotId, eventCode);
  } catch (...) {
    // the event is lost; the next one is handled again
  }
}

}  // namespace tokra
