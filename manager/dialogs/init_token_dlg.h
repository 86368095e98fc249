// SPDX-License-Identifier: Apache-2.0
// Initialises the token with the SO PIN and a new token name, gives the user a new PIN
// and logs the user in with it.
#pragma once

#include "dialogs/user_pin_reset_dialog.h"

class wxInitTokenDlg : public wxUserPinResetDialog {
 public:
  wxInitTokenDlg(CK_SLOT_ID slotId, wxWindow* parent);

  wxTextCtrl* TokenNameField() const { return tokenNameField_; }

 private:
  bool OtherInputValid() const override;
  void OnOk() override;

  wxTextCtrl* tokenNameField_ = nullptr;
};
