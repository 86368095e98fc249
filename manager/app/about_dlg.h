// SPDX-License-Identifier: Apache-2.0
// The About box: the product line beside the product icon.
#pragma once

#include <wx/dialog.h>

class wxAboutDlg : public wxDialog {
 public:
  explicit wxAboutDlg(wxWindow* parent);
};
