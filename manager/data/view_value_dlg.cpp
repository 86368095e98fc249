// SPDX-License-Identifier: Apache-2.0
#include "view_value_dlg.h"

#include <wx/xrc/xmlres.h>

#include "data/hex_dump.h"
#include "data/object_attributes.h"
#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/object_operations.h"
#include "token/slot_registry.h"

namespace {

// Fills a two-column list with the attributes of one token object and shows the selected one as a
// hex dump. The constructor loads the layout, then FillRows reads the values through
// ReadAttributes and hands them to AddRow, which keeps the raw bytes in rowValues_. Selecting a
// row leads to ShowRowValue, which finds the bytes through the row's item data. The token is read
// once, during construction; later selections work from the kept bytes.
constexpr int kColumnWidth = 200;
constexpr std::size_t kDumpGroupSize = 1;
constexpr std::size_t kDumpLineSize = 16;

}  // namespace

wxViewValueDlg::wxViewValueDlg(CK_SLOT_ID slot, wxWindow* parentWindow, const ObjectEntry& objectEntry)
    : slotId_(slot), entry_(objectEntry) {
  // The layout must be loaded before XRCCTRL can find the controls by name.
  wxXmlResource::Get()->LoadDialog(this, parentWindow, "ID_DIALOG_VIEWVALUE");
  TranslateWindow(this);
  list_ = XRCCTRL(*this, "ID_LISTCTRL_FIELD", wxListCtrl);
  valueBox_ = XRCCTRL(*this, "ID_TEXTCTRL_VALUE", wxTextCtrl);
  list_->ClearAll();
  list_->InsertColumn(0, GetText(TextId::kAttributeTypeColumn), wxLIST_FORMAT_LEFT, kColumnWidth);
  list_->InsertColumn(1, GetText(TextId::kAttributeValueColumn), wxLIST_FORMAT_LEFT, kColumnWidth);
  SetTitle(tokra::ViewTitle(entry_.objectClass));
  FillRows();

  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& event) { ShowRowValue(event.GetIndex()); });
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(1); }, wxID_OK);
}

bool wxViewValueDlg::ReadAttributes(std::vector<std::optional<std::vector<unsigned char>>>& values) const {
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  SlotRecord* record = SlotRegistry::Instance().Find(slotId_);
  CK_SESSION_HANDLE session = 0;
  // A missing module, an unknown slot, a failed session and a zero handle all end the same way:
  // the list keeps its headings but gets no rows.
  if (p11 == nullptr || record == nullptr || record->GetSession(&session) != CKR_OK || session == 0) return false;
  std::vector<CK_ATTRIBUTE_TYPE> types;
  for (const AttributeRow& row : tokra::AttributesOf(entry_.objectClass)) types.push_back(row.type);
  // A module written elsewhere knows no vendor attribute of ours (CKA_CONTAINER_NAME); its
  // rows are left out rather than shown without a value, which would look like an empty one.
  const tokra::RefusedAttributes refused =
      tokra::ModuleHeldToTheStandard() ? tokra::RefusedAttributes::kLeaveOut : tokra::RefusedAttributes::kFailTheList;
  return tokra::ReadAttributeValues(p11, session, entry_.objectHandle, types, refused, values);
}

void wxViewValueDlg::AddRow(const char* name, const wxString& valueText, std::vector<unsigned char> value) {
  // Each row goes on top, so the list shows the attributes in reverse reading order.
  const long row = list_->InsertItem(0, name);
  list_->SetItem(row, 1, valueText);
  // The item data is the index into rowValues_, not the list position, since inserting on top
  // shifts earlier rows down. After three calls the top row holds 2 and the bottom row 0. It must
  // be set before the push_back, while size() is still the new value's index.
  list_->SetItemData(row, static_cast<long>(rowValues_.size()));
  rowValues_.push_back(std::move(value));
}

void wxViewValueDlg::FillRows() {
  std::vector<std::optional<std::vector<unsigned char>>> values;
  if (!ReadAttributes(values)) return;
  const auto rows = tokra::AttributesOf(entry_.objectClass);
  // Values and rows run in parallel: values[i] belongs to rows[i], because ReadAttributes asks for
  // the types in this same order.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!values[i]) continue;
    const std::vector<unsigned char>& value = *values[i];
    wxString valueText;
    // The first byte decides, and an empty value counts as FALSE. Other attributes keep an empty
    // text here and show their content in the dump.
    if (rows[i].boolean) valueText = !value.empty() && value[0] != 0 ? "TRUE" : "FALSE";
    AddRow(rows[i].name, valueText, value);
  }
  if (entry_.objectClass == CKO_CERTIFICATE) {
    // Stays empty when the certificate's value was left out; the description row is added all the
    // same, and being last it ends up at the top.
    std::vector<unsigned char> der;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].type == CKA_VALUE && values[i]) der = *values[i];
    }
    const std::string description = tokra::PublicKeyDescription(der);
    // The description is stored as its text bytes, so selecting this row dumps them like an
    // attribute value.
    AddRow(tokra::kPublicKeyRowName, wxString(), std::vector<unsigned char>(description.begin(), description.end()));
  }
}

void wxViewValueDlg::ShowRowValue(long row) {
  if (row < 0 || row >= list_->GetItemCount()) return;
  const auto index = static_cast<std::size_t>(list_->GetItemData(row));
  if (index >= rowValues_.size()) {
    valueBox_->Clear();
    return;
  }
  const std::vector<unsigned char>& value = rowValues_[index];
  valueBox_->SetValue(wxString(FormatHexDump(value.size(), value.data(), kDumpGroupSize, kDumpLineSize)));
}
