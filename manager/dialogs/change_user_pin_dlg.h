// SPDX-License-Identifier: Apache-2.0
// Changes the user PIN and ends logged in with the new one.
#pragma once

#include "dialogs/pin_change_dialog.h"

class wxChangeUserPinDlg : public wxPinChangeDialog {
 public:
  wxChangeUserPinDlg(CK_SLOT_ID slotId, wxWindow* parent);

 private:
  void OnOk() override;
};
