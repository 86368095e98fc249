// SPDX-License-Identifier: Apache-2.0
#include "token_info_panel.h"

#include <wx/xrc/xmlres.h>

#include "multilang/multilang.h"
#include "token/slot_event.h"
#include "token/slot_registry.h"
#include "views/item_data.h"
#include "views/list_rows.h"
#include "views/slot_tree.h"
#include "views/token_commands.h"

namespace {

// Shows a slot and its token in two lists and keeps the buttons and the tree's item data in step
// with the login state. The constructor loads the controls and binds the buttons; FillTokenInfo
// then sets the slot that the operations work on and redraws from the registry's record.
// MarkLoggedOut carries a logout to the tree, the button and the record. The tree is reached
// through wxSlotTree::instance, which can be null and is tested before use.
constexpr int kFieldColumnWidth = 253;
constexpr int kValueColumnWidth = 670;

}  // namespace

wxTokenInfoPanel::wxTokenInfoPanel(wxWindow* parent) {
  // Has to come first: the control lookups below find nothing until the resource has created the
  // children.
  wxXmlResource::Get()->LoadPanel(this, parent, "ID_DIALOG_TOKENINFO");
  TranslateWindow(this);
  tokenList_ = tokra::FindControl<wxListCtrl>(this, "ID_LISTCTRL_TOKENINFO");
  slotList_ = tokra::FindControl<wxListCtrl>(this, "ID_LISTCTRL_SLOTINFO");
  loginButton_ = Button("ID_BUTTON_LOGIN");
  changeTokenNameButton_ = Button("ID_BUTTON_CHANGETOKENNAME");
  tokra::AddFieldValueColumns(slotList_, kFieldColumnWidth, kValueColumnWidth);
  tokra::AddFieldValueColumns(tokenList_, kFieldColumnWidth, kValueColumnWidth);

  for (const TokenOperation& operation : kTokenOperations) {
    const auto run = operation.handler;
    Bind(
        wxEVT_BUTTON, [this, run](wxCommandEvent&) { (this->*run)(); }, XRCID(operation.button));
  }
  Bind(SlotEvent, &wxTokenInfoPanel::OnSlotEvent, this);
}

wxButton* wxTokenInfoPanel::Button(const char* name) const {
  return tokra::FindControl<wxButton>(const_cast<wxTokenInfoPanel*>(this), name);
}

void wxTokenInfoPanel::EnableButton(const char* name, bool enable) {
  if (wxButton* button = Button(name)) button->Enable(enable);
}

bool wxTokenInfoPanel::FillTokenInfo(CK_SLOT_ID slotId, bool tokenValid) {
  // Set before the lookup, so the panel moves to this slot even when the registry has no record
  // and the result is false.
  currentSlot_ = slotId;
  SlotRecord* record = SlotRegistry::Instance().Find(slotId);
  if (record == nullptr) return false;
  // One snapshot feeds both lists, so they describe the same moment.
  const SlotState state = record->Snapshot();
  tokra::ReplaceRows(slotList_, tokra::SlotInfoRows(state));
  tokra::ReplaceRows(tokenList_, tokra::TokenInfoRows(state));

  wxSlotTree* tree = wxSlotTree::instance;
  wxItemData* data = tree != nullptr ? tree->ItemData(tree->FindSlotItem(slotId)) : nullptr;
  // With no item data the lists are filled and the result is still true, but the buttons keep
  // their earlier states.
  if (data == nullptr) return true;
  if (tokenValid) {
    // The item's flag is refreshed from the record first, because the Login button is then set
    // from it. Without a valid token the flag stays as it was.
    data->loggedIn = record->IsLoggedIn();
    loginButton_->Enable(!data->loggedIn);
  } else {
    loginButton_->Disable();
  }
  tokra::EnableRenameButton(*changeTokenNameButton_, *record, tokenValid);
  EnableButton("ID_BUTTON_CHANGEUSERPIN", tokenValid);
  EnableButton("ID_BUTTON_CHANGESOPIN", tokenValid);
  EnableButton("ID_BUTTON_UNLOCKTOKEN", tokenValid);
  // Does not depend on tokenValid, so a token that is not valid can still be initialised.
  EnableButton("ID_BUTTON_INITTOKEN", true);
  return true;
}

void wxTokenInfoPanel::MarkLoggedOut(CK_SLOT_ID slotId) {
  wxSlotTree* tree = wxSlotTree::instance;
  if (tree == nullptr) return;
  const wxTreeItemId item = tree->FindSlotItem(slotId);
  // FindSlotItem answers with the root when the tree has no item for the slot.
  if (item == tree->GetRootItem()) return;
  wxItemData* data = tree->ItemData(item);
  if (data == nullptr || data->kind != kTokenItem) return;
  data->loggedIn = false;
  wxTreeItemIdValue cookie;
  const wxTreeItemId child = tree->GetFirstChild(item, cookie);
  if (child.IsOk()) {
    wxItemData* childData = tree->ItemData(child);
    if (childData == nullptr || childData->kind != kDataManagementItem) return;
    childData->loggedIn = false;
  }
  // The Login button belongs to the slot on show, so for another slot only the flags in the tree
  // change.
  if (slotId != currentSlot_) return;
  loginButton_->Enable();
  if (SlotRecord* record = SlotRegistry::Instance().Find(slotId)) record->Logout();
}

void wxTokenInfoPanel::SetTokenNameValue(const wxString& name) {
  if (tokenList_->GetItemCount() > 0) tokenList_->SetItem(0, 1, name);
}

void wxTokenInfoPanel::OnSlotEvent(wxCommandEvent& event) {
  const CK_SLOT_ID slotId = tokra::TakeSlotEventSlot(event);
  wxSlotTree* tree = wxSlotTree::instance;
  // Events for slot 0 or for a slot other than the tree's current one are dropped, so they cannot
  // move the selection or the focus.
  if (slotId == 0 || tree == nullptr || slotId != tree->CurrentSlot()) return;
  FillTokenInfo(slotId, true);
  tree->SelectItem(tree->FindSlotItem(slotId));
  tree->SetFocus();
}
