// SPDX-License-Identifier: Apache-2.0
// The layout the read-only windows share.
#include "data/viewer_layout.h"

#include <wx/sizer.h>

namespace tokra {

void LayOutViewer(wxDialog& dialog, wxWindow& content, const wxSize& size) {
  constexpr int kBorder = 8;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(&content, 1, wxEXPAND | wxALL, kBorder);
  sizer->Add(dialog.CreateButtonSizer(wxOK), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kBorder);
  dialog.SetSizer(sizer);
  dialog.SetSize(size);
  dialog.CentreOnParent();
}

}  // namespace tokra
