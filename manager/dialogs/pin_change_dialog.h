// SPDX-License-Identifier: Apache-2.0
// The dialogs that take a PIN and a new PIN with its confirmation (user or SO PIN
// change, unlock, initialisation): the three fields, the new-PIN prompt showing the
// token's limits, the rule that enables OK, and what they show when the token's work
// stops at a step.
#pragma once

#include <optional>
#include <span>

#include <wx/stattext.h>

#include "dialogs/pin_error_report.h"
#include "dialogs/secret_text.h"
#include "dialogs/token_dialog.h"
#include "token/token_session.h"

struct PinChangeFieldNames {
  const char* layout;
  const char* newPinLabel;
  TextId newPinPrompt;  // a format filled with the minimum and maximum PIN length
};

namespace tokra {

// A dialog's answer to a token operation that stopped at `step`: a message of its own
// or the PIN error report (or neither), then OK and Cancel enabled again and, when
// `clearPin` says so, the first PIN field cleared for another try.
struct StepReaction {
  TokenStep step;
  std::optional<TextId> text;
  std::optional<PinOwner> report;
  bool clearPin = false;
};

}  // namespace tokra

class wxPinChangeDialog : public wxTokenDialog {
 public:
  wxTextCtrl* PinField() const { return pinField_; }  // the current PIN: the user's own or the SO PIN
  wxTextCtrl* NewPinField() const { return newPinField_; }
  wxTextCtrl* ConfirmPinField() const { return confirmPinField_; }
  wxStaticText* NewPinLabel() const { return newPinLabel_; }

 protected:
  wxPinChangeDialog(CK_SLOT_ID slotId, wxWindow* parent, const PinChangeFieldNames& names);

  struct Pins {
    explicit Pins(const wxPinChangeDialog& dialog)
        : pin(dialog.pinField_), newPin(dialog.newPinField_), confirmation(dialog.confirmPinField_) {}
    SecretText pin;
    SecretText newPin;
    SecretText confirmation;
  };
  // The OK handlers' first check: whether the entered PINs may go to the token.
  bool Usable(const Pins& pins) const;
  // Ends the dialog with 1 when the token's work is done; otherwise the dialog stays
  // with the reaction of `reactions` to the step the work stopped at (a step without one
  // only enables OK and Cancel again).
  void Conclude(const tokra::TokenOutcome& outcome, std::span<const tokra::StepReaction> reactions);

  void OnInputChanged() override;
  // Further input the dialog needs before OK is enabled.
  virtual bool OtherInputValid() const { return true; }

 private:
  wxTextCtrl* pinField_ = nullptr;
  wxTextCtrl* newPinField_ = nullptr;
  wxTextCtrl* confirmPinField_ = nullptr;
  wxStaticText* newPinLabel_ = nullptr;
};
