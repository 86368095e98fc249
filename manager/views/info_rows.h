// SPDX-License-Identifier: Apache-2.0
// What the slot tree and the information panels show for a slot, as plain data.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

#include "token/slot_state.h"

struct SlotLabel {
  wxString label;
  bool recognised = false;
  bool present = false;
};

struct InfoRow {
  wxString field;
  wxString value;
};

namespace tokra {

// Token bytes as a toolkit string: UTF-8 when valid, else byte for byte as Latin-1.
wxString ToDisplayText(const std::string& bytes);

// The slot item's text and token state.
SlotLabel MakeSlotLabel(const SlotState& state);
// "description [label]", the text of a recognised token's item.
wxString TokenItemText(const SlotState& state);
// The slot list's "Card Status" column.
wxString SlotStatusText(const SlotState& state);

// Field/Value rows of a slot's information (slot information panel, token panel's upper list).
std::vector<InfoRow> SlotInfoRows(const SlotState& state);
// Field/Value rows of a token's information (token panel's lower list).
std::vector<InfoRow> TokenInfoRows(const SlotState& state);

}  // namespace tokra
