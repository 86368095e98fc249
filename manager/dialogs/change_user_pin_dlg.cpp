// SPDX-License-Identifier: Apache-2.0
#include "dialogs/change_user_pin_dlg.h"

#include "dialogs/pin_error_report.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"

wxChangeUserPinDlg::wxChangeUserPinDlg(CK_SLOT_ID slot, wxWindow* parentWindow)
    : wxPinChangeDialog(slot, parentWindow,
                        {"ID_DIALOG_CHANGEUSERPIN", "wxID_CHUP_NEW_STATIC", TextId::kChangeUserPinNewPrompt}) {}

void wxChangeUserPinDlg::OnOk() {
  Pins pins(*this);
  if (!Usable(pins)) return;
  SetWorking(true);
  SlotRecord* record = RecordForWork();
  if (record == nullptr) return;
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  record->Logout();
  CK_SESSION_HANDLE session = 0;
  if (record->GetSession(&session) != CKR_OK) {
    SetWorking(false);
    return;
  }
  p11->C_Logout(session);
  CK_RV rv = p11->C_Login(session, CKU_USER, pins.pin.Data(), pins.pin.Length());
  if (rv != CKR_OK) {
    ReportUserPinError(rv, p11, slotId, this);
    SetWorking(false);
    ClearForRetry(pinField);
    return;
  }
  if (p11->C_SetPIN(session, pins.pin.Data(), pins.pin.Length(), pins.newPin.Data(), pins.newPin.Length()) != CKR_OK) {
    SetWorking(false);
    return;
  }
  p11->C_Logout(session);
  rv = record->Login(pins.newPin.Data(), pins.newPin.Length());
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
    ReportUserPinError(rv, p11, slotId, this);
    SetWorking(false);
    return;
  }
  record->UpdateTokenInfo();
  Finish(1);
}
