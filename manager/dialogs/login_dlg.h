// SPDX-License-Identifier: Apache-2.0
// Logs the user in on a slot with the user PIN.
#pragma once

#include "dialogs/token_dialog.h"

class wxLoginDlg : public wxTokenDialog {
 public:
  wxLoginDlg(CK_SLOT_ID slotId, wxWindow* parent);

  wxTextCtrl* PinField() const { return pinField_; }

 private:
  void OnInputChanged() override;
  void OnOk() override;

  wxTextCtrl* pinField_ = nullptr;
};
