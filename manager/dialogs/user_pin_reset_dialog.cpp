// SPDX-License-Identifier: Apache-2.0
#include "dialogs/user_pin_reset_dialog.h"

#include "dialogs/pin_error_report.h"
#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"

// Sets the new user PIN on a session where the SO is logged in, then swaps the SO login for a user
// login. Callers need a loaded module, as the function list is used unchecked.
void wxUserPinResetDialog::SetUserPinAndLogin(SlotRecord& record, CK_SESSION_HANDLE session, Pins& pins,
                                              std::optional<TextId> initPinFailure) {
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  if (p11->C_InitPIN(session, pins.newPin.Data(), pins.newPin.Length()) != CKR_OK) {
    // The SO must not stay logged in on the record's session.
    p11->C_Logout(session);
    if (initPinFailure) ShowError(GetText(*initPinFailure));
    SetWorking(false);
    return;
  }
  p11->C_Logout(session);
  const CK_RV rv = record.Login(pins.newPin.Data(), pins.newPin.Length());
  // An existing user login counts as success.
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
    ReportUserPinError(rv, p11, slotId, this);
    SetWorking(false);
    return;
  }
  // Cleared only here, so both failure paths leave the flag as the caller set it.
  loggedOut = false;
  record.UpdateTokenInfo();
  Finish(1);
}
