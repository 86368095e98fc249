// SPDX-License-Identifier: Apache-2.0
// Changes the security officer's PIN. On its way it ends the slot's user login, which
// `loggedOut` tells the caller.
#pragma once

#include "dialogs/pin_change_dialog.h"

class wxChangeSOPinDlg : public wxPinChangeDialog {
 public:
  wxChangeSOPinDlg(CK_SLOT_ID slotId, wxWindow* parent);

  bool loggedOut = false;

 private:
  void OnOk() override;
};
