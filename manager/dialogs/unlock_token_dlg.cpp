// SPDX-License-Identifier: Apache-2.0
#include "dialogs/unlock_token_dlg.h"

#include "token/slot_registry.h"

wxUnlockTokenDlg::wxUnlockTokenDlg(CK_SLOT_ID slot, wxWindow* parentWindow)
    : wxUserPinResetDialog(slot, parentWindow,
                           {"ID_DIALOG_UNLOCKTOKEN", "wxID_UNLOCK_NEW_UP_STATIC", TextId::kUnlockNewPinPrompt}) {}

void wxUnlockTokenDlg::OnOk() {
  Pins pins(*this);
  if (!Usable(pins)) return;
  SetWorking(true);
  SlotRecord* record = RecordForWork();
  if (record == nullptr) return;
  record->Logout();
  loggedOut = true;
  const std::optional<CK_SESSION_HANDLE> session = LoginSecurityOfficer(*record, pins, TextId::kUnblockTokenFailed);
  if (!session) return;
  SetUserPinAndLogin(*record, *session, pins, std::nullopt);
}
