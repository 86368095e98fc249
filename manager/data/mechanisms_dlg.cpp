// SPDX-License-Identifier: Apache-2.0
// The mechanisms window: one report list above OK.
#include "data/mechanisms_dlg.h"

#include <array>

#include "data/mechanism_names.h"
#include "data/viewer_layout.h"
#include "dialogs/message_box.h"
#include "multilang/multilang.h"
#include "token/module_binding.h"

namespace {

// Shows a slot's mechanisms as a report list, one row each. The module is read in full before the
// window exists, so the constructor works only on the vector it is handed, and a failed read ends
// in a message box with no window. Headings, widths and row cells are tied together by column
// number, 0 to 3, so a column added or moved here has to be changed in the row code as well.
constexpr std::array kColumns{TextId::kMechanismColumn, TextId::kMinKeySizeColumn, TextId::kMaxKeySizeColumn,
                              TextId::kFlagsColumn};
// Needs one width for each entry of kColumns, because the column loop indexes both arrays with the
// same i.
constexpr std::array kColumnWidths{260, 100, 100, 300};
constexpr int kWidth = 800;
constexpr int kHeight = 480;

}  // namespace

wxMechanismsDlg::wxMechanismsDlg(wxWindow* parentWindow, const std::vector<tokra::TokenMechanism>& mechanisms)
    : wxDialog(parentWindow, wxID_ANY, GetText(TextId::kMechanismsTitle), wxDefaultPosition, wxSize(kWidth, kHeight),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "ID_DIALOG_MECHANISMS") {
  list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    list_->InsertColumn(static_cast<long>(i), GetText(kColumns[i]), wxLIST_FORMAT_LEFT, kColumnWidths[i]);
  }
  for (const tokra::TokenMechanism& mechanism : mechanisms) {
    // Inserting at the current count appends, so rows keep the vector's order; the returned row
    // addresses the remaining cells.
    const long row = list_->InsertItem(list_->GetItemCount(), tokra::MechanismName(mechanism.type));
    if (!mechanism.infoRead) continue;  // a mechanism the module cannot describe keeps its name alone
    list_->SetItem(row, 1, wxString::Format("%lu", static_cast<unsigned long>(mechanism.info.ulMinKeySize)));
    list_->SetItem(row, 2, wxString::Format("%lu", static_cast<unsigned long>(mechanism.info.ulMaxKeySize)));
    list_->SetItem(row, 3, tokra::MechanismFlagWords(mechanism.info.flags));
  }
  tokra::LayOutViewer(*this, *list_, wxSize(kWidth, kHeight));
}

namespace tokra {

void RunMechanismsDialog(wxWindow* parentWindow, CK_SLOT_ID slot) {
  std::vector<TokenMechanism> mechanisms;
  if (ReadMechanisms(ProcessFunctionList(), slot, mechanisms) != CKR_OK) {
    ShowMessageBox(GetText(TextId::kMechanismsUnreadable), GetText(TextId::kAppTitle), wxOK, parentWindow);
    return;
  }
  wxMechanismsDlg dialog(parentWindow, mechanisms);
  dialog.ShowModal();
}

}  // namespace tokra
