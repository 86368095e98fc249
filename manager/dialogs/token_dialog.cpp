// SPDX-License-Identifier: Apache-2.0
#include "dialogs/token_dialog.h"

#include <wx/msgdlg.h>
#include <wx/xrc/xmlres.h>

#include "dialogs/message_box.h"
#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"

// Carries the common life of a token dialog, from loading its layout to ending it with a result.
// Derived dialogs fetch their fields through InputField, whose events lead to their OnInputChanged
// and OnOk. Their OnOk can lock the buttons with SetWorking, get the slot's record from
// RecordForWork and close through Finish. The slot is kept as an id and its record is looked up at
// each use.
wxTokenDialog::wxTokenDialog(CK_SLOT_ID slot, wxWindow* parentWindow, const char* layoutName)
    : slotId_(slot), parent_(parentWindow) {
  wxXmlResource::Get()->LoadDialog(this, parentWindow, layoutName);
  TranslateWindow(this);
  okButton_ = XRCCTRL(*this, "wxID_OK", wxButton);
  okButton_->Disable();
  // The handler does not skip the event, so wxDialog's own OK handling does not close the dialog;
  // Finish has to.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
}

wxTextCtrl* wxTokenDialog::InputField(const char* name) {
  wxTextCtrl* field = XRCCTRL(*this, name, wxTextCtrl);
  field->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnInputChanged(); });
  field->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { ActivateOk(); });
  return field;
}

void wxTokenDialog::ActivateOk() {
  // Enter must not submit an entry for which OK is disabled.
  if (okButton_->IsEnabled()) OnOk();
}

void wxTokenDialog::UpdateOk(bool valid) {
  okButton_->SetDefault();
  okButton_->Enable(valid);
}

void wxTokenDialog::SetWorking(bool working) {
  if (working) {
    // Disabling the focused button takes the focus from the whole dialog; it goes back
    // when the dialog stays, or typing and Escape would reach nothing.
    wxWindow* focused = wxWindow::FindFocus();
    // Focus in a window outside this dialog is not remembered, so it is not pulled back later.
    focusBeforeWork_ = focused != nullptr && IsDescendant(focused) ? focused : nullptr;
  }
  okButton_->Enable(!working);
  if (wxWindow* cancel = FindWindow(wxID_CANCEL)) cancel->Enable(!working);
  // Comes after the buttons are enabled, since a disabled window cannot take the focus.
  if (!working && focusBeforeWork_ != nullptr) focusBeforeWork_->SetFocus();
}

void wxTokenDialog::ClearForRetry(wxTextCtrl* field) {
  // Clearing raises a text event, so a field from InputField has OnInputChanged judge the empty
  // entry.
  field->Clear();
  field->SetFocus();
}

void wxTokenDialog::Finish(int result) {
  SetReturnCode(result);
  // EndModal is valid only for a modal dialog; otherwise hiding leaves the object to its owner,
  // with the result in the return code.
  if (IsModal()) {
    EndModal(result);
  } else {
    Hide();
  }
}

SlotRecord* wxTokenDialog::Record() const { return SlotRegistry::Instance().Find(slotId_); }

tokra::PinLimits wxTokenDialog::Limits() const {
  const SlotRecord* record = Record();
  if (record == nullptr) return {};
  const SlotState state = record->Snapshot();
  return {state.minPinLen, state.maxPinLen};
}

void wxTokenDialog::ShowError(const wxString& text) {
  tokra::ShowMessageBox(text, GetText(TextId::kAppTitle), wxOK, this);
}

void wxTokenDialog::ShowDetached(TextId text) {
  tokra::ShowMessageBox(GetText(text), GetText(TextId::kAppTitle), wxOK | wxCENTRE, nullptr);
}

SlotRecord* wxTokenDialog::RecordForWork(std::optional<TextId> failure) {
  SlotRecord* record = Record();
  std::optional<TextId> message = failure;
  // A removed token overrides the caller's message; without a record or a module, `failure`
  // stands.
  if (record != nullptr && !record->TokenPresent()) {
    message = TextId::kTokenRemoved;
  } else if (record != nullptr && tokra::ProcessFunctionList() != nullptr) {
    return record;
  }
  Finish(0);
  if (message) ShowDetached(*message);
  return nullptr;
}
