// SPDX-License-Identifier: Apache-2.0
// The certificate details window: one read-only text above OK.
#include "data/certificate_details_dlg.h"

#include "data/viewer_layout.h"
#include "multilang/multilang.h"

namespace tokra {
namespace {

// Shows a certificate's details as one block of text. The dialog's constructor finds the issuer
// chain among the given certificates and reads each issuer's details. CertificateDetailText then
// turns these and the certificate's own details into captioned lines, with captions from GetText,
// and the result fills the read-only control. The helpers before it only format, so the text can
// be built without a window.
constexpr int kIndent = 4;

// FromUTF8 gives an empty string when the bytes are not valid UTF-8.
wxString Utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

wxString UtcTime(std::time_t time) {
  std::tm parts{};
  char text[32] = {};
  // gmtime_r fails when the year does not fit; "?" then stands in for the time. A four-digit year
  // needs 23 characters and the terminator, well within the 32 bytes.
  if (gmtime_r(&time, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
    return "?";
  }
  return text;
}

// An empty list gives the text for "none", so its line still has a value; "A" and "B" with ", "
// give "A, B".
wxString Joined(const std::vector<std::string>& items, const char* separator) {
  if (items.empty()) return GetText(TextId::kDetailsNone);
  wxString text;
  for (const std::string& item : items) {
    if (!text.empty()) text += separator;
    text += Utf8(item);
  }
  return text;
}

void AddLine(wxString& text, TextId caption, const wxString& value) { text += GetText(caption) + " " + value + "\n"; }

// Unlike Joined, an empty list leaves the caption alone with nothing under it.
void AddList(wxString& text, TextId caption, const std::vector<std::string>& items) {
  text += GetText(caption) + "\n";
  for (const std::string& item : items) text += wxString(' ', kIndent) + Utf8(item) + "\n";
}

wxString BasicConstraintsText(const std::optional<BasicConstraints>& constraints) {
  if (!constraints) return GetText(TextId::kDetailsNone);
  if (!constraints->ca) return GetText(TextId::kDetailsNotCa);
  wxString text = GetText(TextId::kDetailsCa);
  // Tests whether a limit is present, not its value, so a path length of 0 is shown. It is reached
  // only for a CA.
  if (constraints->pathLength) {
    text += ", " + wxString::Format(GetText(TextId::kDetailsPathLength), static_cast<int>(*constraints->pathLength));
  }
  return text;
}

TextId ChainEndText(ChainEnd end) {
  switch (end) {
    case ChainEnd::kSelfSigned: return TextId::kDetailsSelfSigned;
    case ChainEnd::kLoop: return TextId::kDetailsChainLoop;
    case ChainEnd::kTooLong: return TextId::kDetailsChainTooLong;
    // Leaves the switch for the return below, which also gives a result after the last case.
    case ChainEnd::kIssuerMissing: break;
  }
  return TextId::kDetailsIssuerMissing;
}

}  // namespace

wxString CertificateDetailText(const CertificateDetails& details, const std::string& uri,
                               std::span<const CertificateDetails> issuers, ChainEnd chainEnd) {
  wxString text;
  AddList(text, TextId::kDetailsSubject, details.subject);
  AddList(text, TextId::kDetailsIssuer, details.issuer);
  AddLine(text, TextId::kDetailsSerial, Utf8(details.serial));
  wxString notBefore = UtcTime(details.notBefore);
  wxString notAfter = UtcTime(details.notAfter);
  // The marker follows the state stored in the details and does not read the clock again. The
  // state has one value, so at most one of the two dates is marked.
  if (details.validity == ValidityState::kNotYetValid)
    notBefore += "  ** " + GetText(TextId::kDetailsNotYetValid) + " **";
  if (details.validity == ValidityState::kExpired) notAfter += "  ** " + GetText(TextId::kDetailsExpired) + " **";
  AddLine(text, TextId::kDetailsValidFrom, notBefore);
  AddLine(text, TextId::kDetailsValidTo, notAfter);
  AddLine(text, TextId::kDetailsPublicKey,
          Utf8(details.keyAlgorithm) + ", " + wxString::Format(GetText(TextId::kDetailsBits), details.keyBits));
  AddLine(text, TextId::kDetailsKeyUsage, Joined(details.keyUsage, ", "));
  AddLine(text, TextId::kDetailsExtendedKeyUsage, Joined(details.extendedKeyUsage, ", "));
  AddLine(text, TextId::kDetailsAltNames, Joined(details.subjectAltNames, ", "));
  AddLine(text, TextId::kDetailsBasicConstraints, BasicConstraintsText(details.basicConstraints));
  AddLine(text, TextId::kDetailsSha1, Utf8(details.sha1Fingerprint));
  AddLine(text, TextId::kDetailsSha256, Utf8(details.sha256Fingerprint));
  AddLine(text, TextId::kDetailsUri, Utf8(uri));
  text += GetText(TextId::kDetailsChain) + "\n";
  // Issuers appear nearest first, one line each. The line saying how the chain ended always
  // follows, even when there are no issuers.
  for (const CertificateDetails& issuer : issuers) text += wxString(' ', kIndent) + Joined(issuer.subject, ", ") + "\n";
  text += wxString(' ', kIndent) + GetText(ChainEndText(chainEnd)) + "\n";
  return text;
}

}  // namespace tokra

namespace {

// Used both for the dialog's initial size and for the layout call, so the two agree.
constexpr int kWidth = 960;
constexpr int kHeight = 560;

}  // namespace

wxCertificateDetailsDlg::wxCertificateDetailsDlg(wxWindow* parentWindow, const tokra::CertificateDetails& details,
                                                 const std::string& uri,
                                                 std::span<const std::vector<unsigned char>> certificates,
                                                 std::size_t index, std::time_t now)
    : wxDialog(parentWindow, wxID_ANY, GetText(TextId::kDetailsTitle), wxDefaultPosition, wxSize(kWidth, kHeight),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "ID_DIALOG_CERTDETAILS") {
  // Starts as kIssuerMissing with no issuers, which is what the text reports when index is out of
  // range.
  tokra::IssuerChain chain;
  std::vector<tokra::CertificateDetails> issuers;
  if (index < certificates.size()) {
    chain = tokra::FindIssuerChain(certificates, index);
    for (const std::size_t issuer : chain.issuers) {
      // The same now is used for every issuer. One whose details cannot be read gets no line,
      // while chain.end stays as found.
      if (auto read = tokra::ReadCertificateDetails(certificates[issuer], now)) issuers.push_back(std::move(*read));
    }
  }
  // Without wrapping, long values such as the 95-character SHA-256 fingerprint stay on one line.
  // The dialog is the control's parent and deletes it.
  text_ = new wxTextCtrl(this, wxID_ANY, tokra::CertificateDetailText(details, uri, issuers, chain.end),
                         wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
  tokra::LayOutViewer(*this, *text_, wxSize(kWidth, kHeight));
}
