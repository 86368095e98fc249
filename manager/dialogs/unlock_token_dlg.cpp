// SPDX-License-Identifier: Apache-2.0
#include "dialogs/unlock_token_dlg.h"

#include "token/slot_registry.h"

namespace {

using tokra::PinOwner;
using tokra::TokenStep;

// A refused new user PIN says nothing.
constexpr tokra::StepReaction kReactions[] = {
    {TokenStep::kOpenSession, TextId::kUnblockTokenFailed, std::nullopt},
    {TokenStep::kLogin, std::nullopt, PinOwner::kSecurityOfficer, true},
    {TokenStep::kInitPin, std::nullopt, std::nullopt},
    {TokenStep::kRelogin, std::nullopt, PinOwner::kUser},
};

}  // namespace

wxUnlockTokenDlg::wxUnlockTokenDlg(CK_SLOT_ID slot, wxWindow* parentWindow)
    : wxUserPinResetDialog(slot, parentWindow,
                           {"ID_DIALOG_UNLOCKTOKEN", "wxID_UNLOCK_NEW_UP_STATIC", TextId::kUnlockNewPinPrompt}) {}

void wxUnlockTokenDlg::OnOk() {
  Pins pins(*this);
  // Checked before SetWorking, so unusable entries leave the buttons and the focus alone.
  if (!Usable(pins)) return;
  SetWorking(true);
  SlotRecord* record = RecordForWork();
  // RecordForWork has already ended the dialog and shown its message.
  if (record == nullptr) return;
  // Set before the reset starts, because a reset that fails partway can leave the slot without its
  // login. If the new PIN is set but the login with it fails, the flag stays true.
  loggedOut = true;
  const tokra::TokenOutcome outcome = tokra::ResetUserPin(*record, pins.pin.Bytes(), pins.newPin.Bytes());
  if (outcome.Done()) loggedOut = false;
  Conclude(outcome, kReactions);
}
