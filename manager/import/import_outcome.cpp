// SPDX-License-Identifier: Apache-2.0
#include "import_outcome.h"

#include "import_result.h"
#include "multilang/multilang.h"

// Maps a path to the kind of importer, and an importer's code to what the dialog says and does.
// The last dot of the whole path decides: "a.b.p12" yields ".p12" and kPkcs12, while ".CER" or a
// path without a dot yields kUnsupported.
CertFileKind tokra::FileKindOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
  if (extension == ".cer" || extension == ".crt") return CertFileKind::kX509;
  if (extension == ".p7b") return CertFileKind::kPkcs7;
  if (extension == ".pfx" || extension == ".p12") return CertFileKind::kPkcs12;
  return CertFileKind::kUnsupported;
}

ImportOutcome tokra::DecideImportOutcome(int code) {
  switch (code) {
    case kImportDone: return {std::nullopt, false, DialogEnd::kEndImported};
    case kImportWrongPassword: return {TextId::kWrongPassword, true, DialogEnd::kStayOpen};
    case kImportNoSpace: return {TextId::kNoEnoughSpace, false, DialogEnd::kEndFailed};
    // The fields left out keep their defaults, so this and the following outcomes leave the dialog
    // open with the password untouched.
    case kImportFileUnreadable: return {TextId::kFileNotFound};
    case kImportUnsupported: return {TextId::kUnsupportedCertificate};
    case kImportTokenRemoved: return {TextId::kTokenRemoved};
    case kImportKeySizeRange: return {TextId::kRsaKeySizeRange};
    case kImportKeyTypeRefused: return {TextId::kUnsupportedKeyType};
    case kImportNotLoggedIn: return {TextId::kLoginTimedOut};
    case static_cast<int>(CKR_SESSION_HANDLE_INVALID): return {TextId::kSessionInvalidated};
    // Takes in kImportNoLabel, which has no case of its own, and the remaining PKCS#11 return
    // values.
    default: return {TextId::kUnknownError};
  }
}

wxString tokra::OutcomeMessageText(TextId message, CK_ULONG minRsaKeyBits, CK_ULONG maxRsaKeyBits) {
  if (message != TextId::kRsaKeySizeRange) return GetText(message);
  // The text comes from a language file: only its first two "%d" are filled, as numbers,
  // and any other "%" stays as written.
  const wxString format = GetText(message);
  wxString text;
  const CK_ULONG numbers[] = {minRsaKeyBits, maxRsaKeyBits};
  std::size_t used = 0;
  for (std::size_t i = 0; i < format.length(); ++i) {
    // With 1024 and 2048, "%d to %d bits" becomes "1024 to 2048 bits". The test of `used` keeps
    // the index inside the two numbers, and the length test covers a "%" at the very end.
    if (used < 2 && format[i] == '%' && i + 1 < format.length() && format[i + 1] == 'd') {
      text << numbers[used++];
      ++i;
    } else {
      text << format[i];
    }
  }
  return text;
}
