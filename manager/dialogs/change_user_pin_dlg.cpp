// SPDX-License-Identifier: Apache-2.0
#include "dialogs/change_user_pin_dlg.h"

#include "token/slot_registry.h"

namespace {

using tokra::PinOwner;
using tokra::TokenStep;

// A session that cannot be opened and a refused new PIN say nothing; the PIN has
// already been changed when the new login fails.
constexpr tokra::StepReaction kReactions[] = {
    {TokenStep::kOpenSession, std::nullopt, std::nullopt},
    {TokenStep::kLogin, std::nullopt, PinOwner::kUser, true},
    {TokenStep::kSetPin, std::nullopt, std::nullopt},
    {TokenStep::kRelogin, std::nullopt, PinOwner::kUser},
};

}  // namespace

wxChangeUserPinDlg::wxChangeUserPinDlg(CK_SLOT_ID slot, wxWindow* parentWindow)
    : wxPinChangeDialog(slot, parentWindow,
                        {"ID_DIALOG_CHANGEUSERPIN", "wxID_CHUP_NEW_STATIC", TextId::kChangeUserPinNewPrompt}) {}

void wxChangeUserPinDlg::OnOk() {
  Pins pins(*this);
  if (!Usable(pins)) return;
  SetWorking(true);
  SlotRecord* record = RecordForWork();
  if (record == nullptr) return;
  Conclude(tokra::ChangeUserPin(*record, pins.pin.Bytes(), pins.newPin.Bytes()), kReactions);
}
