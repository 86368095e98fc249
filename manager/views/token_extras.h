// SPDX-License-Identifier: Apache-2.0
// The token item's context menu beyond the token operations: the token's mechanisms, its
// PKCS#11 URI and a key pair made on it.
#pragma once

#include <wx/menu.h>

class wxSlotTree;

namespace tokra {

// Appends a separator and the extra commands.
void AppendTokenExtraItems(wxMenu& menu);
// Binds the extra commands on the tree; they act on the selected token item's slot.
void RouteTokenExtras(wxSlotTree& tree);

}  // namespace tokra
