// SPDX-License-Identifier: Apache-2.0
#include "select_language_dlg.h"

#include <wx/button.h>
#include <wx/xrc/xmlres.h>

#include "app/language_list.h"
#include "multilang/multilang.h"

// Fills the combo box from the installed language files and keeps the id that belongs to the
// chosen name. Selecting an entry and pressing OK both end in TakeChoice, which looks the text up
// in the map built here.
wxSelectLanguageDlg::wxSelectLanguageDlg(int currentLanguageId, const std::string& languageDirectory) {
  wxXmlResource::Get()->LoadDialog(this, nullptr, "ID_DIALOG_SELECT_LANGUAGE");
  TranslateWindow(this);
  combo = XRCCTRL(*this, "ID_COMBOBOX_SELECT_LANGUAGE", wxComboBox);

  const LanguageList list = tokra::ListLanguages(languageDirectory, currentLanguageId);
  for (const std::string& name : list.displayNames) combo->Append(tokra::LanguageTextToWx(name));
  for (const auto& [name, id] : list.languages) languages.emplace(tokra::LanguageTextToWx(name), id);
  if (!list.currentName.empty()) combo->SetValue(tokra::LanguageTextToWx(list.currentName));
  selectedLanguageId = list.selectedLanguageId;

  Bind(wxEVT_COMBOBOX, &wxSelectLanguageDlg::OnSelection, this, XRCID("ID_COMBOBOX_SELECT_LANGUAGE"));
  Bind(wxEVT_BUTTON, &wxSelectLanguageDlg::OnOk, this, wxID_OK);
}

// An unknown name leaves the id as it was: after picking an entry and typing "xyz", OK still
// returns the picked entry's id.
void wxSelectLanguageDlg::TakeChoice(const wxString& name) {
  auto found = languages.find(name);
  if (found != languages.end()) selectedLanguageId = found->second;
}

void wxSelectLanguageDlg::OnSelection(wxCommandEvent&) {
  if (auto* ok = dynamic_cast<wxButton*>(FindWindow(wxID_OK))) ok->SetDefault();
  TakeChoice(combo->GetStringSelection());
}

void wxSelectLanguageDlg::TakeTypedChoice() { TakeChoice(combo->GetValue()); }

void wxSelectLanguageDlg::OnOk(wxCommandEvent&) {
  // Typing raises no selection event, so the text is read again before closing.
  TakeTypedChoice();
  // The modal result is 1, not wxID_OK.
  EndModal(1);
}
