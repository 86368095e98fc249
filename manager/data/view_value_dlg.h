// SPDX-License-Identifier: Apache-2.0
// The attribute viewer: every attribute of one token object that the viewer knows for
// its class, booleans as TRUE/FALSE, and a hexadecimal dump of the selected attribute.
#pragma once

#include <optional>
#include <vector>

#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <p11-kit/pkcs11.h>

#include "token/object_entry.h"

class wxViewValueDlg : public wxDialog {
 public:
  wxViewValueDlg(CK_SLOT_ID slotId, wxWindow* parent, const ObjectEntry& entry);

  // Shows the dump of a row's value in the value box.
  void ShowRowValue(long row);

  wxListCtrl* FieldList() const { return list_; }
  wxTextCtrl* ValueBox() const { return valueBox_; }

 private:
  // The attribute values of the object's class in list order, none for an attribute left
  // out; false when the module refuses the list.
  bool ReadAttributes(std::vector<std::optional<std::vector<unsigned char>>>& values) const;
  void FillRows();
  void AddRow(const char* name, const wxString& valueText, std::vector<unsigned char> value);

  CK_SLOT_ID slotId_;
  wxListCtrl* list_ = nullptr;
  wxTextCtrl* valueBox_ = nullptr;
  const ObjectEntry& entry_;
  std::vector<std::vector<unsigned char>> rowValues_;  // by the row data of each list row
};
