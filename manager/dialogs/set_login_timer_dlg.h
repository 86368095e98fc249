// SPDX-License-Identifier: Apache-2.0
// Reads and sets a slot's automatic logout time, which the module keeps per slot.
#pragma once

#include <wx/checkbox.h>
#include <wx/spinctrl.h>

#include "dialogs/token_dialog.h"

class wxSetLoginTimerDlg : public wxTokenDialog {
 public:
  wxSetLoginTimerDlg(CK_SLOT_ID slotId, wxWindow* parent);

  wxSpinCtrl* spin = nullptr;
  wxCheckBox* checkBox = nullptr;
  CK_BYTE currentMinutes = 0;  // as read from the module; 0: no logout time

 private:
  void OnInputChanged() override;
  void OnOk() override;
  void OnCheckBox();
  // The spin control's value; a 0 is shown as an empty field.
  int SpinValue();
  // The module's logout time for the slot; nothing when it cannot be read.
  std::optional<CK_BYTE> ReadLoginTimeout() const;

  bool emptyingSpin_ = false;
};
