// SPDX-License-Identifier: Apache-2.0
#include "dialogs/pin_error_report.h"

#include <wx/msgdlg.h>

#include "dialogs/message_box.h"
#include "multilang/multilang.h"

namespace tokra {

namespace {

// Picks and shows the message for a PIN operation's result. One decision function serves both PIN
// owners, because a table per owner supplies the texts and the token flag bits to test. Result
// codes that settle the matter are answered at once; the others are resolved by reading the
// token's flags through a callback, which the report functions bind to the slot. An empty text
// means no message box.
struct PinTexts {
  TextId tooLong;
  TextId blocked;
  TextId wrongNowBlocked;
  TextId wrongLastAttempt;
  TextId wrong;
  CK_FLAGS lockedFlag;
  CK_FLAGS finalTryFlag;
};

const PinTexts& TextsFor(PinOwner owner) {
  // Values are matched to the fields of PinTexts by position, so two swapped text ids would still
  // compile and show the wrong message.
  static const PinTexts user{TextId::kPinTooLong,          TextId::kUserPinBlocked, TextId::kWrongPinNowBlocked,
                             TextId::kWrongPinLastAttempt, TextId::kWrongPin,       CKF_USER_PIN_LOCKED,
                             CKF_USER_PIN_FINAL_TRY};
  static const PinTexts securityOfficer{
      TextId::kSoPinTooLong, TextId::kSoPinBlocked, TextId::kWrongSoPinNowBlocked, TextId::kWrongSoPinLastAttempt,
      TextId::kWrongSoPin,   CKF_SO_PIN_LOCKED,     CKF_SO_PIN_FINAL_TRY};
  return owner == PinOwner::kUser ? user : securityOfficer;
}

}  // namespace

wxString PinErrorText(PinOwner owner, CK_RV rv, const TokenFlagsReader& readFlags) {
  const PinTexts& texts = TextsFor(owner);
  switch (rv) {
    case CKR_OK:
    case CKR_USER_ALREADY_LOGGED_IN: return {};
    case CKR_PIN_LEN_RANGE: return GetText(texts.tooLong);
    case CKR_PIN_LOCKED: return GetText(texts.blocked);
    case CKR_TOKEN_NOT_RECOGNIZED: return GetText(TextId::kCardNotRecognized);
    default: break;
  }
  // CKR_PIN_INCORRECT is among the codes that get here; it does not say whether tries remain.
  const std::optional<TokenFlagsRead> read = readFlags();
  if (!read) return {};
  // The number shown belongs to the failed flag read, not to the PIN operation: CKR_DEVICE_ERROR
  // gives " [0x00000030]".
  if (read->rv != CKR_OK)
    return GetText(texts.wrong) + wxString::Format(" [0x%08lx]", static_cast<unsigned long>(read->rv));
  // Locked is tested before final try, so a token that sets both bits is reported as blocked.
  if ((read->flags & texts.lockedFlag) != 0) return GetText(texts.wrongNowBlocked);
  if ((read->flags & texts.finalTryFlag) != 0) return GetText(texts.wrongLastAttempt);
  return GetText(texts.wrong);
}

}  // namespace tokra

namespace {

void ReportPinError(tokra::PinOwner owner, CK_RV rv, CK_FUNCTION_LIST_PTR functionList, CK_SLOT_ID slotId,
                    wxWindow* parent) {
  const wxString text = tokra::PinErrorText(owner, rv, [&] { return tokra::ReadTokenFlags(functionList, slotId); });
  if (!text.empty()) tokra::ShowMessageBox(text, GetText(TextId::kAppTitle), wxOK, parent);
}

}  // namespace

void ReportUserPinError(CK_RV rv, CK_FUNCTION_LIST_PTR functionList, CK_SLOT_ID slotId, wxWindow* parent) {
  ReportPinError(tokra::PinOwner::kUser, rv, functionList, slotId, parent);
}

void ReportSOPinError(CK_RV rv, CK_FUNCTION_LIST_PTR functionList, CK_SLOT_ID slotId, wxWindow* parent) {
  ReportPinError(tokra::PinOwner::kSecurityOfficer, rv, functionList, slotId, parent);
}
