// SPDX-License-Identifier: Apache-2.0
// The token operations of the administration dialogs.
#pragma once

#include <optional>
#include <span>

#include "slot_record.h"
#include "token_text.h"

namespace tokra {

// A PIN as the caller holds it; the operations pass it to the module without copying it.
using PinBytes = std::span<const CK_UTF8CHAR>;

// The step an operation stopped at; the dialogs choose their message by it.
enum class TokenStep {
  kDone,         // every step succeeded
  kOpenSession,  // the record's session could not be opened
  kLogin,        // C_Login with the PIN entered first (the user's own or the SO PIN)
  kSetPin,       // C_SetPIN
  kInitToken,    // C_InitToken
  kInitPin,      // C_InitPIN
  kRelogin,      // the user's login with the new PIN
};

struct TokenOutcome {
  TokenStep step = TokenStep::kDone;
  CK_RV rv = CKR_OK;

  bool Done() const { return step == TokenStep::kDone; }
};

// The SO logged in on the record's session, or where that stopped.
struct SoLogin {
  TokenOutcome outcome;
  CK_SESSION_HANDLE session = 0;
};

// Opens the record's session (if it has none), logs out whoever is logged in on it and
// logs the SO in.
SoLogin LoginSo(SlotRecord& record, PinBytes soPin);

// Each of these first ends the slot's login and closes the record's session; the ones
// that give the user a new PIN end with the user logged in with it. On success the
// record's token information is read anew.
TokenOutcome ChangeUserPin(SlotRecord& record, PinBytes oldPin, PinBytes newPin);
// Nobody is logged in afterwards; the record keeps its session.
TokenOutcome ChangeSoPin(SlotRecord& record, PinBytes oldSoPin, PinBytes newSoPin);
// Unblocks the user PIN: the SO sets a new one.
TokenOutcome ResetUserPin(SlotRecord& record, PinBytes soPin, PinBytes newUserPin);
// Closes every session of the slot before initialising the token.
TokenOutcome InitToken(SlotRecord& record, PinBytes soPin, const LabelField& label, PinBytes newUserPin);

// The token's flags as C_GetTokenInfo reads them, for the PIN error report.
struct TokenFlagsRead {
  CK_RV rv = CKR_OK;
  CK_FLAGS flags = 0;
};
// Nothing when there is no module to ask.
std::optional<TokenFlagsRead> ReadTokenFlags(CK_FUNCTION_LIST_PTR functionList, CK_SLOT_ID slotId);

}  // namespace tokra
