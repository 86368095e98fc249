// SPDX-License-Identifier: Apache-2.0
#include "dialogs/login_dlg.h"

#include "dialogs/pin_error_report.h"
#include "dialogs/secret_text.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"

// Logs the user in with the typed PIN. Input enables OK when the PIN length is within the token's
// limits; OnOk then logs in through the slot's record, and a refusal is reported and the field
// cleared for another try.
wxLoginDlg::wxLoginDlg(CK_SLOT_ID slot, wxWindow* parentWindow) : wxTokenDialog(slot, parentWindow, "ID_DIALOG_LOGIN") {
  pinField_ = InputField("ID_TEXTCTRL_USERPIN");
}

void wxLoginDlg::OnInputChanged() { UpdateOk(tokra::PinLengthWithin(SecretText(pinField_).Size(), Limits())); }

void wxLoginDlg::OnOk() {
  SecretText pin(pinField_);
  if (pin.Empty() || pin.Size() < Limits().minPinLen) return;
  SetWorking(true);
  SlotRecord* record = RecordForWork();
  if (record == nullptr) return;
  const CK_RV rv = record->Login(pin.Data(), pin.Length());
  // An existing login counts as success, as the user is logged in either way.
  if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
    record->UpdateTokenInfo();
    Finish(1);
    return;
  }
  ReportUserPinError(rv, tokra::ProcessFunctionList(), slotId_, this);
  SetWorking(false);
  ClearForRetry(pinField_);
}
