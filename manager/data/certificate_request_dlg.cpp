// SPDX-License-Identifier: Apache-2.0
// The certificate request window, laid out in code.
#include "data/certificate_request_dlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "dialogs/message_box.h"
#include "multilang/multilang.h"

namespace {

// Asks for the subject fields and the signature scheme in a modal form and hands them over as
// plain values. Captions, kFieldNames and the text boxes share one index: entry 1 is the
// organization caption, the name "O" and the second box. The OK handler calls Subject to refuse an
// empty form, and the caller reads Subject and Scheme once the dialog has ended with wxID_OK.
constexpr std::array kFieldCaptions{TextId::kRequestCommonName, TextId::kRequestOrganization, TextId::kRequestUnit,
                                    TextId::kRequestLocality,   TextId::kRequestState,        TextId::kRequestCountry,
                                    TextId::kRequestEmail};
// Catches a field added to one list only; a different order in the two lists would still compile.
static_assert(kFieldCaptions.size() == wxCertificateRequestDlg::kFieldNames.size());
constexpr int kFieldWidth = 320;

}  // namespace

wxCertificateRequestDlg::wxCertificateRequestDlg(wxWindow* parentWindow, const wxString& commonName)
    : wxDialog(parentWindow, wxID_ANY, GetText(TextId::kRequestTitle), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "ID_DIALOG_CERTREQUEST") {
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    fields_[i] =
        new wxTextCtrl(this, wxID_ANY, i == 0 ? commonName : wxString(), wxDefaultPosition, wxSize(kFieldWidth, -1));
    grid->Add(new wxStaticText(this, wxID_ANY, GetText(kFieldCaptions[i])), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(fields_[i], 1, wxEXPAND);
  }
  scheme_ = new wxChoice(this, wxID_ANY);
  // Scheme depends on this order: entry 0 is PKCS #1 and entry 1 is PSS.
  scheme_->Append(GetText(TextId::kRequestPkcs1));
  scheme_->Append(GetText(TextId::kRequestPss));
  scheme_->SetSelection(0);
  grid->Add(new wxStaticText(this, wxID_ANY, GetText(TextId::kRequestScheme)), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(scheme_, 1, wxEXPAND);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 0, wxEXPAND | wxALL, 10);
  sizer->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(sizer);
  CentreOnParent();

  // The event is not skipped, so the default OK handling does not run and the window stays open
  // after the message.
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        if (Subject().empty()) {
          tokra::ShowMessageBox(GetText(TextId::kRequestNoSubject), GetText(TextId::kAppTitle), wxOK, this);
          return;
        }
        EndModal(wxID_OK);
      },
      wxID_OK);
}

std::vector<tokra::SubjectField> wxCertificateRequestDlg::Subject() const {
  std::vector<tokra::SubjectField> subject;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // Stripping comes before the empty test, so a field holding only blanks is left out.
    const wxString value = fields_[i]->GetValue().Strip(wxString::both);
    if (!value.empty()) subject.push_back({kFieldNames[i], value.utf8_string()});
  }
  return subject;
}

tokra::SignatureScheme wxCertificateRequestDlg::Scheme() const {
  // Anything but entry 1, including no selection at all, yields PKCS #1.
  return scheme_->GetSelection() == 1 ? tokra::SignatureScheme::kSha256Pss : tokra::SignatureScheme::kSha256Pkcs1;
}
