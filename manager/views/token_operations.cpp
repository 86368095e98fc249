// SPDX-License-Identifier: Apache-2.0
// The token information panel's six operations: each runs its dialog for the slot the
// panel shows, then brings the tree payloads, buttons and lists up to date.
#include <wx/msgdlg.h>

#include "dialogs/change_so_pin_dlg.h"
#include "dialogs/change_token_name_dlg.h"
#include "dialogs/change_user_pin_dlg.h"
#include "dialogs/init_token_dlg.h"
#include "dialogs/login_dlg.h"
#include "dialogs/message_box.h"
#include "dialogs/unlock_token_dlg.h"
#include "multilang/multilang.h"
#include "token/slot_registry.h"
#include "views/info_rows.h"
#include "views/slot_tree.h"
#include "views/token_info_panel.h"

namespace {

constexpr int kAccepted = 1;

// The slot's item in the tree; not ok when the tree has none for the slot.
wxTreeItemId SlotItem(wxSlotTree& tree, CK_SLOT_ID slotId) {
  const wxTreeItemId item = tree.FindSlotItem(slotId);
  return item == tree.GetRootItem() ? wxTreeItemId() : item;
}

wxItemData* SlotItemData(CK_SLOT_ID slotId) {
  wxSlotTree* tree = wxSlotTree::instance;
  if (tree == nullptr) return nullptr;
  const wxTreeItemId item = SlotItem(*tree, slotId);
  return item.IsOk() ? tree->ItemData(item) : nullptr;
}

void SetSlotLoggedIn(CK_SLOT_ID slotId) {
  if (wxItemData* data = SlotItemData(slotId)) data->loggedIn = true;
}

void EnableLogin(wxTokenInfoPanel& panel, bool enable) {
  if (wxButton* login = panel.Button("ID_BUTTON_LOGIN")) login->Enable(enable);
}

void ReportSuccess(TextId text, wxWindow& dialog) {
  tokra::ShowMessageBox(GetText(text), GetText(TextId::kAppTitle), wxOK, &dialog);
}

// After a dialog that ends with the user logged in under a new PIN.
void ShowLoggedInAfter(wxTokenInfoPanel& panel, wxWindow& dialog, TextId success) {
  const CK_SLOT_ID slotId = panel.CurrentSlot();
  EnableLogin(panel, false);
  SetSlotLoggedIn(slotId);
  panel.FillTokenInfo(slotId, true);
  if (wxSlotTree* tree = wxSlotTree::instance) tree->AddDataManagementItem(slotId, true);
  ReportSuccess(success, dialog);
}

// The record's label in the slot's item and the Token Name row.
void ShowTokenName(wxTokenInfoPanel& panel) {
  const SlotRecord* record = SlotRegistry::Instance().Find(panel.CurrentSlot());
  if (record == nullptr) return;
  const SlotState state = record->Snapshot();
  wxSlotTree* tree = wxSlotTree::instance;
  const wxTreeItemId item = tree != nullptr ? SlotItem(*tree, panel.CurrentSlot()) : wxTreeItemId();
  if (item.IsOk()) tree->SetItemText(item, tokra::TokenItemText(state));
  panel.SetTokenNameValue(tokra::ToDisplayText(state.label));
}

// After a dialog that did not succeed: shows the token as it is now, logged out.
void RefreshAfterFailure(wxTokenInfoPanel& panel) {
  SlotRecord* record = SlotRegistry::Instance().Find(panel.CurrentSlot());
  if (record == nullptr || !record->TokenPresent() || record->IsLoggedIn()) return;
  record->UpdateTokenInfo();
  panel.FillTokenInfo(panel.CurrentSlot(), true);
  EnableLogin(panel, true);
}

// Shows a dialog that logs the SO in on its way and says when it left the token logged
// out; after a failure the panel shows the token as it is now. True when it succeeded.
template <class SoDialog>
bool ShowSoDialog(wxTokenInfoPanel& panel, SoDialog& dialog) {
  const bool accepted = dialog.ShowModal() == kAccepted;
  if (dialog.loggedOut) panel.MarkLoggedOut(panel.CurrentSlot());
  if (!accepted) RefreshAfterFailure(panel);
  return accepted;
}

}  // namespace

void wxTokenInfoPanel::OnLogin() {
  wxLoginDlg dialog(currentSlot_, this);
  if (dialog.ShowModal() != kAccepted) return;
  loginButton_->Disable();
  SetSlotLoggedIn(currentSlot_);
  FillTokenInfo(currentSlot_, true);
  wxSlotTree* tree = wxSlotTree::instance;
  const wxTreeItemId item = tree != nullptr ? SlotItem(*tree, currentSlot_) : wxTreeItemId();
  if (!item.IsOk()) return;
  wxTreeItemIdValue cookie;
  const wxTreeItemId child = tree->GetFirstChild(item, cookie);
  if (!child.IsOk()) return;
  tree->Expand(item);
  wxItemData* childData = tree->ItemData(child);
  if (childData != nullptr && childData->kind == kDataManagementItem) {
    childData->loggedIn = true;
    tree->SelectItem(child);
  }
  tree->SetFocus();
}

void wxTokenInfoPanel::OnChangeUserPin() {
  wxChangeUserPinDlg dialog(currentSlot_, this);
  if (dialog.ShowModal() != kAccepted) {
    RefreshAfterFailure(*this);
    return;
  }
  ShowLoggedInAfter(*this, dialog, TextId::kChangeUserPinDone);
}

void wxTokenInfoPanel::OnChangeTokenName() {
  wxChangeTokenNameDlg dialog(currentSlot_, this);
  if (dialog.ShowModal() != kAccepted) return;
  ShowTokenName(*this);
  ReportSuccess(TextId::kChangeTokenNameDone, dialog);
}

void wxTokenInfoPanel::OnChangeSOPin() {
  wxChangeSOPinDlg dialog(currentSlot_, this);
  if (!ShowSoDialog(*this, dialog)) return;
  FillTokenInfo(currentSlot_, true);
  ReportSuccess(TextId::kChangeSoPinDone, dialog);
}

void wxTokenInfoPanel::OnUnlockToken() {
  wxUnlockTokenDlg dialog(currentSlot_, this);
  if (!ShowSoDialog(*this, dialog)) return;
  ShowLoggedInAfter(*this, dialog, TextId::kUnlockTokenDone);
}

void wxTokenInfoPanel::OnInitToken() {
  wxInitTokenDlg dialog(currentSlot_, nullptr);
  if (!ShowSoDialog(*this, dialog)) return;
  ShowTokenName(*this);
  if (wxItemData* data = SlotItemData(currentSlot_)) {
    data->kind = kTokenItem;
    data->loggedIn = true;
  }
  ShowLoggedInAfter(*this, dialog, TextId::kInitTokenDone);
}
