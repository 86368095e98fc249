// SPDX-License-Identifier: Apache-2.0
#include "dialogs/change_so_pin_dlg.h"

#include "token/slot_registry.h"

namespace {

using tokra::PinOwner;
using tokra::TokenStep;

// Changes the security officer's PIN: OnOk checks the typed PINs, gets the slot's record, runs the
// change and passes its outcome with this table to Conclude. A refused login gets the SO PIN error
// report and clears the current PIN; the other two steps show the dialog's own message.
constexpr tokra::StepReaction kReactions[] = {
    {TokenStep::kOpenSession, TextId::kChangeSoPinFailed, std::nullopt},
    {TokenStep::kLogin, std::nullopt, PinOwner::kSecurityOfficer, true},
    {TokenStep::kSetPin, TextId::kChangeSoPinFailed, std::nullopt},
};

}  // namespace

wxChangeSOPinDlg::wxChangeSOPinDlg(CK_SLOT_ID slot, wxWindow* parentWindow)
    : wxPinChangeDialog(slot, parentWindow,
                        {"ID_DIALOG_CHANGESOPIN", "wxID_CHSP_NEW_STATIC", TextId::kChangeSoPinNewPrompt}) {}

void wxChangeSOPinDlg::OnOk() {
  Pins pins(*this);
  if (!Usable(pins)) return;
  SetWorking(true);
  SlotRecord* record = RecordForWork(TextId::kChangeSoPinFailed);
  // Leaves loggedOut false, as the operation has not started.
  if (record == nullptr) return;
  // The operation ends the slot's login first, whatever happens afterwards.
  loggedOut = true;
  Conclude(tokra::ChangeSoPin(*record, pins.pin.Bytes(), pins.newPin.Bytes()), kReactions);
}
