// SPDX-License-Identifier: Apache-2.0
#include "dialogs/init_token_dlg.h"

#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"
#include "token/token_text.h"

wxInitTokenDlg::wxInitTokenDlg(CK_SLOT_ID slot, wxWindow* parentWindow)
    : wxUserPinResetDialog(slot, parentWindow,
                           {"ID_DIALOG_INITTOKEN", "wxID_INIT_NEW_UP_STATIC", TextId::kInitNewPinPrompt}) {
  tokenNameField = InputField("ID_TEXTCTRL_TOKENNAME");
  if (const SlotRecord* record = Record()) tokenNameField->ChangeValue(tokra::LanguageTextToWx(record->Snapshot().label));
}

bool wxInitTokenDlg::OtherInputValid() const {
  return tokra::TokenNameLengthValid(tokenNameField->GetValue().utf8_string());
}

void wxInitTokenDlg::OnOk() {
  Pins pins(*this);
  const std::string name = tokenNameField->GetValue().utf8_string();
  if (!Usable(pins) || !tokra::TokenNameLengthValid(name)) return;
  SetWorking(true);
  const std::optional<std::string> trimmed = tokra::TrimmedTokenName(name);
  std::optional<tokra::LabelField> label;
  if (trimmed) label = tokra::MakeLabelField(*trimmed);
  if (!label) {
    ShowError(GetText(TextId::kInvalidTokenName));
    SetWorking(false);
    ClearForRetry(tokenNameField);
    return;
  }
  SlotRecord* record = RecordForWork();
  if (record == nullptr) return;
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  p11->C_CloseAllSessions(slotId);
  record->Logout();
  loggedOut = true;
  record->CloseSession();
  const CK_RV rv = p11->C_InitToken(slotId, pins.pin.Data(), pins.pin.Length(), label->data());
  if (rv != CKR_OK) {
    ReportInitTokenFailure(rv);
    return;
  }
  const std::optional<CK_SESSION_HANDLE> session = LoginSecurityOfficer(*record, pins, TextId::kInitTokenFailed);
  if (!session) return;
  SetUserPinAndLogin(*record, *session, pins, TextId::kInitTokenFailed);
}

void wxInitTokenDlg::ReportInitTokenFailure(CK_RV rv) {
  const tokra::InitTokenFailure failure = tokra::InitTokenFailureFor(rv);
  ShowError(GetText(failure.message));
  SetWorking(false);
  if (failure.clearSoPin) ClearForRetry(pinField);
}
