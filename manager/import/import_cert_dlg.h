// SPDX-License-Identifier: Apache-2.0
// The import dialog: the user picks a certificate file (and types a PKCS#12 password);
// OK runs the importer the file's extension chooses on the slot's session and reports
// the result. Ends with 1 only after a successful import.
#pragma once

#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "certificate_label.h"
#include "duplicate_check.h"
#include "import_outcome.h"

class SlotRecord;

class wxImportCertDlg : public wxDialog {
 public:
  wxImportCertDlg(CK_SLOT_ID slotId, wxWindow* parent, const std::vector<certValue>& values);
  ~wxImportCertDlg() override;

  // What the browse button does once the user chose a file.
  void TakeChosenPath(const wxString& path);

  wxButton* BrowseButton() const { return browseButton_; }
  wxTextCtrl* PathField() const { return pathField_; }
  wxTextCtrl* PasswordField() const { return passwordField_; }
  wxButton* OkButton() const { return okButton_; }

 private:
  void OnBrowse(wxCommandEvent& event);
  void OnOk(wxCommandEvent& event);
  void ShowPassword(bool show);
  void ForgetPassword();
  void Report(TextId message, wxWindow* parent);
  // Runs the file's importer; `declined` tells that the user refused a duplicate.
  int RunImporter(CertFileKind kind, SlotRecord& record, CK_SESSION_HANDLE session, bool& declined);

  wxButton* browseButton_ = nullptr;
  wxTextCtrl* pathField_ = nullptr;
  wxTextCtrl* passwordField_ = nullptr;
  wxButton* okButton_ = nullptr;
  std::vector<certValue> values_;
  CK_SLOT_ID slotId_;
  std::string path_;
  std::string password_;
};

namespace tokra {

// Shows the dialog modally for the slot and returns how it ended (1: imported); the
// data management panel's Import button runs this.
int RunImportCertDialog(CK_SLOT_ID slotId, wxWindow* parent, const std::vector<certValue>& values);

// The duplicate question the dialog hands to the importers: "The certificate already
// exists, continue?" in a Yes/No question box over `parent` (none when null).
DuplicateQuestion DuplicateQuestionBox(wxWindow* parent);

}  // namespace tokra
