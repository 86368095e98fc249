// SPDX-License-Identifier: Apache-2.0
// Offers the installed language files by their display names; the caller stores the
// chosen id. Changes nothing itself.
#pragma once

#include <map>
#include <string>

#include <wx/combobox.h>
#include <wx/dialog.h>

class wxSelectLanguageDlg : public wxDialog {
 public:
  wxSelectLanguageDlg(int currentLanguageId, const std::string& languageDirectory);

  // Takes the combo box's current text, chosen or typed, if it names a language.
  void TakeTypedChoice();

  wxComboBox* Combo() const { return combo; }
  int SelectedLanguageId() const { return selectedLanguageId; }

 private:
  void TakeChoice(const wxString& name);
  void OnSelection(wxCommandEvent& event);
  void OnOk(wxCommandEvent& event);

  // NOLINTBEGIN(readability-identifier-naming): the members the design names
  wxComboBox* combo = nullptr;
  int selectedLanguageId = 1033;  // 0 when no language file was found
  std::map<wxString, int> languages;
  // NOLINTEND(readability-identifier-naming)
};
