// SPDX-License-Identifier: Apache-2.0
// The dialogs that take a PIN and a new PIN with its confirmation (user or SO PIN
// change, unlock, initialisation): the three fields, the new-PIN prompt showing the
// token's limits, and the rule that enables OK.
#pragma once

#include <wx/stattext.h>

#include "dialogs/secret_text.h"
#include "dialogs/token_dialog.h"

struct PinChangeFieldNames {
  const char* layout;
  const char* newPinLabel;
  TextId newPinPrompt;  // a format filled with the minimum and maximum PIN length
};

class wxPinChangeDialog : public wxTokenDialog {
 public:
  wxTextCtrl* pinField = nullptr;  // the current PIN: the user's own or the SO PIN
  wxTextCtrl* newPinField = nullptr;
  wxTextCtrl* confirmPinField = nullptr;
  wxStaticText* newPinLabel = nullptr;

 protected:
  wxPinChangeDialog(CK_SLOT_ID slotId, wxWindow* parent, const PinChangeFieldNames& names);

  struct Pins {
    explicit Pins(const wxPinChangeDialog& dialog)
        : pin(dialog.pinField), newPin(dialog.newPinField), confirmation(dialog.confirmPinField) {}
    SecretText pin;
    SecretText newPin;
    SecretText confirmation;
  };
  // The OK handlers' first check: whether the entered PINs may go to the token.
  bool Usable(const Pins& pins) const;
  // Opens the record's session and logs the SO in on it with the entered PIN. When that
  // fails: `failure` for a session that cannot be opened, the SO PIN report (and the PIN
  // field cleared for another try) for a refused login; OK and Cancel enabled again;
  // nothing returned.
  std::optional<CK_SESSION_HANDLE> LoginSecurityOfficer(SlotRecord& record, Pins& pins, TextId failure);

  void OnInputChanged() override;
  // Further input the dialog needs before OK is enabled.
  virtual bool OtherInputValid() const { return true; }
};
