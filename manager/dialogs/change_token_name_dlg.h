// SPDX-License-Identifier: Apache-2.0
// Writes a new token label through the module's extension table.
#pragma once

#include <wx/stattext.h>

#include "dialogs/token_dialog.h"

class wxChangeTokenNameDlg : public wxTokenDialog {
 public:
  wxChangeTokenNameDlg(CK_SLOT_ID slotId, wxWindow* parent);

  wxTextCtrl* tokenNameField = nullptr;
  wxStaticText* currentNameLabel = nullptr;

 private:
  void OnInputChanged() override;
  void OnOk() override;
};

namespace tokra {

// A label as a static text shows it: "&" would mark a mnemonic, so each is doubled.
wxString LabelForDisplay(const wxString& label);

}  // namespace tokra
