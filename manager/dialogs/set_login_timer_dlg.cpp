// SPDX-License-Identifier: Apache-2.0
#include "dialogs/set_login_timer_dlg.h"

#include <wx/xrc/xmlres.h>

#include "token/module_binding.h"

// Lets the user switch a slot's logout time on or off and choose its minutes. The value last read
// from the module is kept in currentMinutes and is the baseline for deciding whether OK has
// anything to write. Edits of the spin control and clicks on the check box both lead to that
// decision, and OnOk makes it once more before it writes and closes.
wxSetLoginTimerDlg::wxSetLoginTimerDlg(CK_SLOT_ID slot, wxWindow* parentWindow)
    : wxTokenDialog(slot, parentWindow, "ID_DIALOG_SETLOGINTIMER") {
  spin = XRCCTRL(*this, "ID_SPINCTRL_LOGIN_TIMER", wxSpinCtrl);
  checkBox = XRCCTRL(*this, "ID_CHECKBOX_SET_TIMEOUT", wxCheckBox);
  if (const std::optional<CK_BYTE> minutes = ReadLoginTimeout()) {
    currentMinutes = *minutes;
    checkBox->SetValue(currentMinutes != 0);
    spin->Enable(currentMinutes != 0);
    if (currentMinutes != 0) spin->SetValue(currentMinutes);
  }
  okButton_->Disable();
  // Bound after the initial values are filled in, so filling them does not run the handlers.
  spin->Bind(wxEVT_SPINCTRL, [this](wxCommandEvent&) { OnInputChanged(); });
  spin->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnInputChanged(); });
  spin->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnInputChanged(); });
  checkBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnCheckBox(); });
}

std::optional<CK_BYTE> wxSetLoginTimerDlg::ReadLoginTimeout() const {
  AuxFunctionList* aux = GetAuxFunctions();
  if (aux == nullptr || aux->GetLoginTimeout == nullptr) return std::nullopt;
  CK_BYTE minutes = 0;
  if (aux->GetLoginTimeout(slotId_, &minutes) != CKR_OK) return std::nullopt;
  return minutes;
}

int wxSetLoginTimerDlg::SpinValue() {
  const int value = spin->GetValue();
  // The guard makes OnInputChanged ignore the event raised by emptying the field; the caller still
  // gets 0.
  if (value == 0 && !emptyingSpin_) {
    emptyingSpin_ = true;  // emptying the text raises another text event
    spin->SetValue(wxString());
    emptyingSpin_ = false;
  }
  return value;
}

void wxSetLoginTimerDlg::OnInputChanged() {
  if (emptyingSpin_) return;
  const int value = SpinValue();
  UpdateOk(tokra::TimerValueIsChange(value, currentMinutes));
}

void wxSetLoginTimerDlg::OnCheckBox() {
  if (!checkBox->IsChecked()) {
    spin->Disable();
    UpdateOk(tokra::TimerUncheckIsChange(currentMinutes));
    return;
  }
  const std::optional<CK_BYTE> minutes = ReadLoginTimeout();
  // After a failed read the spin control and OK stay as they were.
  if (!minutes) return;
  spin->Enable();
  currentMinutes = *minutes;
  // 0 would mean no logout time, so 1 is offered instead. With 0 in the module the field shows 1
  // and OK is enabled; with 15 it shows 15 and OK waits for a change.
  spin->SetValue(currentMinutes != 0 ? currentMinutes : 1);
  UpdateOk(currentMinutes == 0);
}

void wxSetLoginTimerDlg::OnOk() {
  const std::optional<CK_BYTE> minutes = tokra::TimerValueToWrite(checkBox->IsChecked(), SpinValue(), currentMinutes);
  // Nothing to write: the dialog stays open.
  if (!minutes) return;
  AuxFunctionList* aux = GetAuxFunctions();
  const bool written =
      aux != nullptr && aux->SetLoginTimeout != nullptr && aux->SetLoginTimeout(slotId_, *minutes) == CKR_OK;
  Finish(1);
  if (!written) ShowDetached(TextId::kSetLoginTimeoutFailed);
}
