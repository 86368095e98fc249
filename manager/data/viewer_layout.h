// SPDX-License-Identifier: Apache-2.0
// The layout the read-only windows share: one control filling the window above OK.
#pragma once

#include <wx/dialog.h>

namespace tokra {

void LayOutViewer(wxDialog& dialog, wxWindow& content, const wxSize& size);

}  // namespace tokra
