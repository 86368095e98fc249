// SPDX-License-Identifier: Apache-2.0
// The certificate details window: the facts of one certificate on the token, its
// object's PKCS#11 URI and its issuer chain among the token's certificates.
#pragma once

#include <ctime>
#include <span>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "data/certificate_details.h"

namespace tokra {

// The window's text, one fact a line; subject and issuer one attribute a line. `issuers`
// are the chain's certificates, nearest first.
wxString CertificateDetailText(const CertificateDetails& details, const std::string& uri,
                               std::span<const CertificateDetails> issuers, ChainEnd chainEnd);

}  // namespace tokra

class wxCertificateDetailsDlg : public wxDialog {
 public:
  // `certificates` are the token's certificates; the chain is looked up among them.
  wxCertificateDetailsDlg(wxWindow* parent, const tokra::CertificateDetails& details, const std::string& uri,
                          std::span<const std::vector<unsigned char>> certificates, std::size_t index, std::time_t now);

  wxTextCtrl* TextBox() const { return text_; }

 private:
  wxTextCtrl* text_ = nullptr;
};
