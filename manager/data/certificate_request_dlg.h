// SPDX-License-Identifier: Apache-2.0
// The certificate request window: the subject's fields and the signature scheme. It only
// asks; the object menu has the token sign the request and saves it.
#pragma once

#include <array>
#include <vector>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "data/certificate_request.h"

class wxCertificateRequestDlg : public wxDialog {
 public:
  // The subject fields in the order the request names them.
  static constexpr std::array<const char*, 7> kFieldNames{"CN", "O", "OU", "L", "ST", "C", "emailAddress"};

  // `commonName` fills the first field.
  wxCertificateRequestDlg(wxWindow* parent, const wxString& commonName);

  // The fields given, blanks at either end removed, empty ones left out.
  std::vector<tokra::SubjectField> Subject() const;
  tokra::SignatureScheme Scheme() const;

  wxTextCtrl* Field(std::size_t index) const { return fields_.at(index); }
  wxChoice* SchemeChoice() const { return scheme_; }

 private:
  std::array<wxTextCtrl*, kFieldNames.size()> fields_{};
  wxChoice* scheme_ = nullptr;
};
