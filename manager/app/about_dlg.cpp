// SPDX-License-Identifier: Apache-2.0
#include "about_dlg.h"

#include <wx/xrc/xmlres.h>

#include "multilang/multilang.h"

// Ends the modal loop with 1 rather than wxID_OK; the main frame ignores the result of this box.
wxAboutDlg::wxAboutDlg(wxWindow* parent) {
  wxXmlResource::Get()->LoadDialog(this, parent, "ID_DIALOG_ABOUT");
  TranslateWindow(this);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(1); }, wxID_OK);
}
