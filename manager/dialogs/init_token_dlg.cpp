// SPDX-License-Identifier: Apache-2.0
#include "dialogs/init_token_dlg.h"

#include "multilang/multilang.h"
#include "token/slot_registry.h"
#include "token/token_text.h"

// Initialises a token under a new name and gives the user a new PIN. The constructor offers the
// present label as the name, and OtherInputValid adds the name's length to the PIN rules that
// enable OK. OnOk checks everything again, builds the label field, runs InitToken and lets
// Conclude answer for the step that stopped the work.
wxInitTokenDlg::wxInitTokenDlg(CK_SLOT_ID slot, wxWindow* parentWindow)
    : wxUserPinResetDialog(slot, parentWindow,
                           {"ID_DIALOG_INITTOKEN", "wxID_INIT_NEW_UP_STATIC", TextId::kInitNewPinPrompt}) {
  tokenNameField_ = InputField("ID_TEXTCTRL_TOKENNAME");
  if (const SlotRecord* record = Record()) {
    tokenNameField_->ChangeValue(tokra::LanguageTextToWx(record->Snapshot().label));
  }
}

bool wxInitTokenDlg::OtherInputValid() const {
  return tokra::TokenNameLengthValid(tokenNameField_->GetValue().utf8_string());
}

void wxInitTokenDlg::OnOk() {
  Pins pins(*this);
  const std::string name = tokenNameField_->GetValue().utf8_string();
  if (!Usable(pins) || !tokra::TokenNameLengthValid(name)) return;
  SetWorking(true);
  const std::optional<std::string> trimmed = tokra::TrimmedTokenName(name);
  std::optional<tokra::LabelField> label;
  // Both a name of white space alone and one that MakeLabelField turns down leave label empty and
  // share one message. This comes before the token is touched.
  if (trimmed) label = tokra::MakeLabelField(*trimmed);
  if (!label) {
    ShowError(GetText(TextId::kInvalidTokenName));
    SetWorking(false);
    ClearForRetry(tokenNameField_);
    return;
  }
  SlotRecord* record = RecordForWork();
  if (record == nullptr) return;
  // Assumed before the work starts and withdrawn on full success, which ends with the user logged
  // in again. A stop at any step leaves it true.
  loggedOut = true;
  const tokra::TokenOutcome outcome = tokra::InitToken(*record, pins.pin.Bytes(), *label, pins.newPin.Bytes());
  if (outcome.Done()) loggedOut = false;
  // The SO PIN the initialisation took stays entered when the login after it is refused.
  using tokra::PinOwner;
  using tokra::TokenStep;
  const tokra::InitTokenFailure refused = tokra::InitTokenFailureFor(outcome.rv);
  // Built for each attempt, because the first entry's message and clearing depend on the return
  // code.
  const tokra::StepReaction reactions[] = {
      {TokenStep::kInitToken, refused.message, std::nullopt, refused.clearSoPin},
      {TokenStep::kOpenSession, TextId::kInitTokenFailed, std::nullopt},
      {TokenStep::kLogin, std::nullopt, PinOwner::kSecurityOfficer},
      {TokenStep::kInitPin, TextId::kInitTokenFailed, std::nullopt},
      {TokenStep::kRelogin, std::nullopt, PinOwner::kUser},
  };
  Conclude(outcome, reactions);
}
