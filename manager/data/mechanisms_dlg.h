// SPDX-License-Identifier: Apache-2.0
// The token's mechanisms in a list: name, key sizes and flags in words.
#pragma once

#include <vector>

#include <wx/dialog.h>
#include <wx/listctrl.h>

#include "token/key_operations.h"

class wxMechanismsDlg : public wxDialog {
 public:
  wxMechanismsDlg(wxWindow* parent, const std::vector<tokra::TokenMechanism>& mechanisms);

  wxListCtrl* List() const { return list_; }

 private:
  wxListCtrl* list_ = nullptr;
};

namespace tokra {

// Reads the slot's mechanisms and shows them, or says that they cannot be read.
void RunMechanismsDialog(wxWindow* parent, CK_SLOT_ID slot);

}  // namespace tokra
