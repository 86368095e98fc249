// SPDX-License-Identifier: Apache-2.0
#include "dialogs/pin_change_dialog.h"

#include <wx/xrc/xmlres.h>

#include "dialogs/pin_error_report.h"
#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"

wxPinChangeDialog::wxPinChangeDialog(CK_SLOT_ID slot, wxWindow* parentWindow, const PinChangeFieldNames& names)
    : wxTokenDialog(slot, parentWindow, names.layout) {
  pinField = InputField("ID_TEXTCTRL_PIN");
  newPinField = InputField("ID_TEXTCTRL_NEWPIN");
  confirmPinField = InputField("ID_TEXTCTRL_CONFIRMPIN");
  newPinLabel = XRCCTRL(*this, names.newPinLabel, wxStaticText);
  const tokra::PinLimits limits = Limits();
  newPinLabel->SetLabel(wxString::Format(GetText(names.newPinPrompt), static_cast<int>(limits.minPinLen),
                                         static_cast<int>(limits.maxPinLen)));
  Fit();
}

bool wxPinChangeDialog::Usable(const Pins& pins) const {
  return tokra::PinChangeInputUsable(pins.pin.View(), pins.newPin.View(), pins.confirmation.View(), Limits());
}

void wxPinChangeDialog::OnInputChanged() {
  const Pins pins(*this);
  UpdateOk(tokra::PinChangeInputValid(pins.pin.View(), pins.newPin.View(), pins.confirmation.View(), Limits()) &&
           OtherInputValid());
}

std::optional<CK_SESSION_HANDLE> wxPinChangeDialog::LoginSecurityOfficer(SlotRecord& record, Pins& pins,
                                                                         TextId failure) {
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  CK_SESSION_HANDLE session = 0;
  if (p11 == nullptr || record.GetSession(&session) != CKR_OK) {
    ShowError(GetText(failure));
    SetWorking(false);
    return std::nullopt;
  }
  p11->C_Logout(session);
  const CK_RV rv = p11->C_Login(session, CKU_SO, pins.pin.Data(), pins.pin.Length());
  if (rv != CKR_OK) {
    ReportSOPinError(rv, p11, slotId, this);
    SetWorking(false);
    ClearForRetry(pinField);
    return std::nullopt;
  }
  return session;
}
