// SPDX-License-Identifier: Apache-2.0
#include "import_cert_dlg.h"

#include <memory>

#include <wx/filedlg.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <openssl/crypto.h>

#include "dialogs/message_box.h"
#include "impcer.h"
#include "import_result.h"
#include "imppk12.h"
#include "imppk7.h"
#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"

namespace {
// Leads the user from choosing a file to the result of its import. A chosen file sets the path,
// enables OK and, by its extension, shows or hides the password field; OK checks token, login and
// session before it runs the matching importer. The importer's code is turned into a message and
// one of three ends: stay open, end with 0, or end with 1. The typed password is copied into a
// member only on OK, and that copy is overwritten on the next OK, after a wrong password and in
// the destructor.
constexpr char kFileFilter[] =
    "PFX files and P12 files (*.pfx;*.p12)|*.pfx;*.p12|p7b files (*.p7b)|*.p7b|"
    "X509 certificate files (*.cer;*.crt)|*.cer;*crt|All files (*.*)|*.*";
}  // namespace

wxImportCertDlg::wxImportCertDlg(CK_SLOT_ID slotId, wxWindow* parent, const std::vector<certValue>& values)
    : values_(values), slotId_(slotId) {
  wxXmlResource::Get()->LoadDialog(this, parent, "ID_DIALOG_IMPORTCERT");
  TranslateWindow(this);
  // XRCCTRL looks the controls up by name among the dialog's children, so LoadDialog must have
  // created them first.
  browseButton_ = XRCCTRL(*this, "ID_BUTTON_SELPATH", wxButton);
  pathField_ = XRCCTRL(*this, "ID_TEXTCTRL_PATH", wxTextCtrl);
  passwordField_ = XRCCTRL(*this, "ID_TEXTCTRL_PASSWORD", wxTextCtrl);
  okButton_ = XRCCTRL(*this, "wxID_OK", wxButton);
  // With the field disabled the path comes only from TakeChosenPath, which also enables OK.
  pathField_->Disable();
  okButton_->Disable();
  Bind(wxEVT_BUTTON, &wxImportCertDlg::OnBrowse, this, XRCID("ID_BUTTON_SELPATH"));
  Bind(wxEVT_BUTTON, &wxImportCertDlg::OnOk, this, wxID_OK);
}

wxImportCertDlg::~wxImportCertDlg() { ForgetPassword(); }

// Overwrites the bytes before clear(), which by itself only resets the length and would leave the
// text in the buffer.
void wxImportCertDlg::ForgetPassword() {
  if (!password_.empty()) OPENSSL_cleanse(password_.data(), password_.size());
  password_.clear();
}

void wxImportCertDlg::OnBrowse(wxCommandEvent&) {
  okButton_->SetDefault();
  wxFileDialog chooser(this, GetText(TextId::kSelectCertificateFile), "", "", kFileFilter, wxFD_OPEN);
  if (chooser.ShowModal() == wxID_OK) TakeChosenPath(chooser.GetPath());
}

void wxImportCertDlg::TakeChosenPath(const wxString& path) {
  path_ = std::string(path.fn_str());
  pathField_->SetValue(path);
  okButton_->Enable();
  switch (tokra::FileKindOf(path_)) {
    case CertFileKind::kX509:
    case CertFileKind::kPkcs7: ShowPassword(false); break;
    case CertFileKind::kPkcs12: ShowPassword(true); break;
    // The password field keeps its last state here and OK stays enabled; OnOk tests the kind again
    // and refuses the file there.
    case CertFileKind::kUnsupported: Report(TextId::kUnsupportedCertificate, this); break;
  }
}

void wxImportCertDlg::ShowPassword(bool show) {
  passwordField_->Show(show);
  if (wxWindow* label = FindWindow("wxID_STATIC_PASSWORD")) label->Show(show);
  // Showing or hiding the field changes the room the controls need, so the dialog is laid out and
  // sized again.
  Layout();
  Fit();
}

void wxImportCertDlg::Report(TextId message, wxWindow* parent) {
  tokra::ShowMessageBox(GetText(message), GetText(TextId::kAppTitle), wxOK, parent);
}

int wxImportCertDlg::RunImporter(CertFileKind kind, SlotRecord& record, CK_SESSION_HANDLE session, bool& declined) {
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  // Only the two certificate importers receive this limit; ImportPkcs12 bounds the file by
  // kMaxCertificateFileSize instead.
  const CK_ULONG sizeLimit = record.Snapshot().freePublicMemory;
  if (kind == CertFileKind::kPkcs12) {
    const int rv = ImportPkcs12(p11, session, path_, password_, values_, tokra::DuplicateQuestionBox(this));
    // The mark outlives the call, and an import that fails before the duplicate check leaves it
    // untouched. Without the clearing, an old refusal would make OnOk drop the next failure
    // without a message.
    declined = tokra::Pkcs12ImportDeclined();
    tokra::ClearPkcs12ImportDeclined();
    return rv;
  }
  // These importers ask over no window, unlike the PKCS#12 one.
  std::unique_ptr<CCertificateImporter> importer;
  if (kind == CertFileKind::kPkcs7) {
    importer = std::make_unique<CImportP7>(values_, tokra::DuplicateQuestionBox(nullptr));
  } else {
    importer = std::make_unique<CImportCer>(values_, tokra::DuplicateQuestionBox(nullptr));
  }
  const int rv = importer->ImportFromFile(p11, session, sizeLimit, path_);
  declined = importer->WasDeclined();
  return rv;
}

void wxImportCertDlg::OnOk(wxCommandEvent&) {
  // The old copy is overwritten before the assignment, which may move to a new buffer and release
  // the old one with its text.
  ForgetPassword();
  password_ = passwordField_->GetValue().utf8_string();
  if (path_.empty() || tokra::ProcessFunctionList() == nullptr) return;
  SlotRecord* record = SlotRegistry::Instance().Find(slotId_);
  if (record == nullptr) return;
  if (!record->TokenPresent()) {
    Report(TextId::kTokenRemoved, nullptr);
    EndModal(0);
    return;
  }
  if (!record->IsLoggedIn()) {
    Report(TextId::kLoginTimedOut, this);
    EndModal(0);
    return;
  }
  // Zero is PKCS#11's invalid handle, so a zero session counts as a failure even when the call
  // reports CKR_OK.
  CK_SESSION_HANDLE session = 0;
  if (record->GetSession(&session) != CKR_OK || session == 0) return;

  const CertFileKind kind = tokra::FileKindOf(path_);
  if (kind == CertFileKind::kUnsupported) {
    Report(TextId::kUnsupportedCertificate, this);
    return;
  }
  bool declined = false;
  int code = RunImporter(kind, *record, session, declined);
  // ImportPkcs12 returns kImportDone for a refused duplicate as well, so this test must precede
  // the judging of the code; otherwise a refusal would end the dialog as imported.
  if (declined) return;
  // A token pulled out midway can surface as some other failure: kImportNoSpace (2) then becomes
  // kImportTokenRemoved (6), and the user reads about the removal instead of missing space.
  if (code != kImportDone && !record->TokenPresent()) code = kImportTokenRemoved;
  const ImportOutcome outcome = tokra::DecideImportOutcome(code);
  if (outcome.end == DialogEnd::kEndImported) {
    record->UpdateTokenInfo();
    EndModal(1);
    return;
  }
  const SlotState state = record->Snapshot();
  // The message is empty only for kImportDone, which has returned above, so it can be dereferenced
  // here.
  tokra::ShowMessageBox(tokra::OutcomeMessageText(*outcome.message, state.minRsaKeyBits, state.maxRsaKeyBits),
                        GetText(TextId::kAppTitle), wxOK, this);
  if (outcome.clearPassword) {
    passwordField_->Clear();
    ForgetPassword();
  }
  if (outcome.end == DialogEnd::kEndFailed) EndModal(0);
}

namespace tokra {

int RunImportCertDialog(CK_SLOT_ID slotId, wxWindow* parent, const std::vector<certValue>& values) {
  wxImportCertDlg dialog(slotId, parent, values);
  return dialog.ShowModal();
}

DuplicateQuestion DuplicateQuestionBox(wxWindow* parent) {
  // The window is captured as a plain pointer, so it must still exist when the question is asked.
  // Any answer other than wxYES counts as No.
  return [parent] {
    return tokra::ShowMessageBox(GetText(TextId::kCertificateExists), GetText(TextId::kAppTitle),
                                 wxYES_NO | wxICON_QUESTION, parent) == wxYES;
  };
}

}  // namespace tokra
