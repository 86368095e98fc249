// SPDX-License-Identifier: Apache-2.0
// The security officer's dialogs that give the user a new PIN (unlock, initialisation):
// both end the slot's login on their way and end by logging the user in with the new PIN.
#pragma once

#include "dialogs/pin_change_dialog.h"

class wxUserPinResetDialog : public wxPinChangeDialog {
 public:
  // True when the dialog ended the slot's login and did not end with a new user login.
  bool loggedOut = false;

 protected:
  using wxPinChangeDialog::wxPinChangeDialog;

  // With the SO logged in on `session`: sets the new user PIN, logs the SO out and the
  // user in with the new PIN, and ends the dialog with 1. When a step fails the dialog
  // stays open with OK and Cancel enabled; a refused user PIN shows `initPinFailure`.
  void SetUserPinAndLogin(SlotRecord& record, CK_SESSION_HANDLE session, Pins& pins,
                          std::optional<TextId> initPinFailure);
};
