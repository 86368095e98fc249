// SPDX-License-Identifier: Apache-2.0
#include "dialogs/change_token_name_dlg.h"

#include <wx/xrc/xmlres.h>

#include "multilang/multilang.h"
#include "token/slot_registry.h"

// Shows the token's current label and writes a new one. The constructor fills both controls from
// the record's snapshot, typing enables OK by the name's length in UTF-8 bytes, and OnOk trims the
// name and lets the record write it.
wxString tokra::LabelForDisplay(const wxString& label) {
  wxString shown = label;
  shown.Replace("&", "&&");
  return shown;
}

wxChangeTokenNameDlg::wxChangeTokenNameDlg(CK_SLOT_ID slot, wxWindow* parentWindow)
    : wxTokenDialog(slot, parentWindow, "ID_DIALOG_CHANGETOKENNAME") {
  tokenNameField = InputField("ID_TEXTCTRL_TOKENNAME");
  currentNameLabel = XRCCTRL(*this, "wxID_STATIC_TOKENNAME", wxStaticText);
  if (const SlotRecord* record = Record()) {
    const wxString label = tokra::LanguageTextToWx(record->Snapshot().label);
    // A label "R&D" goes in as "R&&D" and reads as "R&D"; the text field below takes the label
    // unchanged.
    currentNameLabel->SetLabel(tokra::LabelForDisplay(label));
    // ChangeValue sends no text event, so the prefilled name does not run the input check.
    tokenNameField->ChangeValue(label);
    tokenNameField->SelectAll();
  }
  Layout();
}

void wxChangeTokenNameDlg::OnInputChanged() {
  UpdateOk(tokra::TokenNameLengthValid(tokenNameField->GetValue().utf8_string()));
}

void wxChangeTokenNameDlg::OnOk() {
  const std::string name = tokenNameField->GetValue().utf8_string();
  if (!tokra::TokenNameLengthValid(name)) return;
  SetWorking(true);
  const std::optional<std::string> trimmed = tokra::TrimmedTokenName(name);
  // Three blanks pass the length check but trim to nothing, so this case needs its own message.
  if (!trimmed) {
    ShowError(GetText(TextId::kInvalidTokenName));
    SetWorking(false);
    ClearForRetry(tokenNameField);
    return;
  }
  SlotRecord* record = Record();
  // Stands when the slot has no record, so that case ends in the general failure message below.
  CK_RV rv = CKR_SLOT_ID_INVALID;
  if (record != nullptr) {
    if (!record->TokenPresent()) {
      Finish(0);
      ShowDetached(TextId::kTokenRemoved);
      return;
    }
    // The record keeps the new label when the module took it.
    rv = record->SetLabel(*trimmed);
  }
  if (rv != CKR_OK) {
    ShowError(GetText(TextId::kChangeTokenNameFailed));
    SetWorking(false);
    return;
  }
  Finish(1);
}
