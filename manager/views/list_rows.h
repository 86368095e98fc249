// SPDX-License-Identifier: Apache-2.0
// Filling the Field/Value report lists of the information panels.
#pragma once

#include <vector>

#include <wx/listctrl.h>

#include "views/info_rows.h"

namespace tokra {

void AddFieldValueColumns(wxListCtrl* list, int fieldWidth, int valueWidth);
void ReplaceRows(wxListCtrl* list, const std::vector<InfoRow>& rows);
// Looks a control up by its resource name below `parent`.
template <class Control>
Control* FindControl(wxWindow* parent, const char* name) {
  return dynamic_cast<Control*>(parent->FindWindow(name));
}

}  // namespace tokra
