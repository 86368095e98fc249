// SPDX-License-Identifier: Apache-2.0
#include "dialogs/change_so_pin_dlg.h"

#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"

wxChangeSOPinDlg::wxChangeSOPinDlg(CK_SLOT_ID slot, wxWindow* parentWindow)
    : wxPinChangeDialog(slot, parentWindow,
                        {"ID_DIALOG_CHANGESOPIN", "wxID_CHSP_NEW_STATIC", TextId::kChangeSoPinNewPrompt}) {}

void wxChangeSOPinDlg::OnOk() {
  Pins pins(*this);
  if (!Usable(pins)) return;
  SetWorking(true);
  SlotRecord* record = RecordForWork(TextId::kChangeSoPinFailed);
  if (record == nullptr) return;
  record->Logout();
  loggedOut = true;
  const std::optional<CK_SESSION_HANDLE> session = LoginSecurityOfficer(*record, pins, TextId::kChangeSoPinFailed);
  if (!session) return;
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  if (p11->C_SetPIN(*session, pins.pin.Data(), pins.pin.Length(), pins.newPin.Data(), pins.newPin.Length()) !=
      CKR_OK) {
    ShowError(GetText(TextId::kChangeSoPinFailed));
    SetWorking(false);
    return;
  }
  p11->C_Logout(*session);
  record->UpdateTokenInfo();
  Finish(1);
}
