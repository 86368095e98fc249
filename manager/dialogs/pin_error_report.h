// SPDX-License-Identifier: Apache-2.0
// The messages for a failed PIN operation: chosen from the result, and where the result
// alone does not tell, from the token's live PIN flags.
#pragma once

#include <functional>
#include <optional>

#include <wx/string.h>

#include <p11-kit/pkcs11.h>

#include "token/token_session.h"

class wxWindow;

namespace tokra {

enum class PinOwner { kUser, kSecurityOfficer };

// Asks the token after a failed PIN operation; nothing when there is no module to ask.
using TokenFlagsReader = std::function<std::optional<TokenFlagsRead>()>;

// The message for `rv`; empty when nothing is to be shown. `readFlags` runs only when
// the result leaves the message to the token's flags.
wxString PinErrorText(PinOwner owner, CK_RV rv, const TokenFlagsReader& readFlags);

}  // namespace tokra

// Shows the message for a failed user or SO PIN operation on `slotId`, if there is one,
// with `parent` as the message box's parent.
void ReportUserPinError(CK_RV rv, CK_FUNCTION_LIST_PTR functionList, CK_SLOT_ID slotId, wxWindow* parent);
void ReportSOPinError(CK_RV rv, CK_FUNCTION_LIST_PTR functionList, CK_SLOT_ID slotId, wxWindow* parent);
