// SPDX-License-Identifier: Apache-2.0
#include "dialogs/pin_change_dialog.h"

#include <algorithm>

#include <wx/xrc/xmlres.h>

#include "multilang/multilang.h"
#include "token/module_binding.h"

// Carries the shared part of the dialogs that take a PIN, a new PIN and its confirmation. Typing
// runs OnInputChanged, which enables OK from the PIN rules and OtherInputValid; a derived OnOk
// checks with Usable, does the token work and passes the outcome to Conclude.
wxPinChangeDialog::wxPinChangeDialog(CK_SLOT_ID slot, wxWindow* parentWindow, const PinChangeFieldNames& names)
    : wxTokenDialog(slot, parentWindow, names.layout) {
  pinField_ = InputField("ID_TEXTCTRL_PIN");
  newPinField_ = InputField("ID_TEXTCTRL_NEWPIN");
  confirmPinField_ = InputField("ID_TEXTCTRL_CONFIRMPIN");
  newPinLabel_ = XRCCTRL(*this, names.newPinLabel, wxStaticText);
  const tokra::PinLimits limits = Limits();
  // The limits are cast because the format's variable arguments must match its int placeholders.
  newPinLabel_->SetLabel(wxString::Format(GetText(names.newPinPrompt), static_cast<int>(limits.minPinLen),
                                          static_cast<int>(limits.maxPinLen)));
  // Comes after the label is set, so the window is sized for the finished prompt.
  Fit();
}

bool wxPinChangeDialog::Usable(const Pins& pins) const {
  return tokra::PinChangeInputUsable(pins.pin.View(), pins.newPin.View(), pins.confirmation.View(), Limits());
}

void wxPinChangeDialog::OnInputChanged() {
  const Pins pins(*this);
  UpdateOk(tokra::PinChangeInputValid(pins.pin.View(), pins.newPin.View(), pins.confirmation.View(), Limits()) &&
           OtherInputValid());
}

void wxPinChangeDialog::Conclude(const tokra::TokenOutcome& outcome, std::span<const tokra::StepReaction> reactions) {
  if (outcome.Done()) {
    Finish(1);
    return;
  }
  // The first entry for the step wins, so a table should name a step once.
  const auto reaction = std::ranges::find(reactions, outcome.step, &tokra::StepReaction::step);
  const bool found = reaction != reactions.end();
  // A text takes precedence over a report. An entry with neither matches no branch, and the
  // failure passes without a message.
  if (found && reaction->text) {
    ShowError(GetText(*reaction->text));
  } else if (found && reaction->report == tokra::PinOwner::kUser) {
    ReportUserPinError(outcome.rv, tokra::ProcessFunctionList(), slotId_, this);
  } else if (found && reaction->report == tokra::PinOwner::kSecurityOfficer) {
    ReportSOPinError(outcome.rv, tokra::ProcessFunctionList(), slotId_, this);
  }
  SetWorking(false);
  // An unlisted step keeps the typed PIN.
  if (found && reaction->clearPin) ClearForRetry(pinField_);
}
