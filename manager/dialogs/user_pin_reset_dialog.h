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
};
