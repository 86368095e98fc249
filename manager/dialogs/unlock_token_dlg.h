// SPDX-License-Identifier: Apache-2.0
// Gives the user a new PIN with the SO PIN, the way out of a blocked user PIN, and logs
// the user in with it.
#pragma once

#include "dialogs/user_pin_reset_dialog.h"

class wxUnlockTokenDlg : public wxUserPinResetDialog {
 public:
  wxUnlockTokenDlg(CK_SLOT_ID slotId, wxWindow* parent);

 private:
  void OnOk() override;
};
