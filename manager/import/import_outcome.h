// SPDX-License-Identifier: Apache-2.0
// The import dialog's decisions, free of toolkit windows: which importer a file name
// chooses, whether the password field shows, and what a result code makes the dialog say
// and do.
#pragma once

#include <optional>
#include <string>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "multilang/text_table.h"

enum class CertFileKind { kX509, kPkcs7, kPkcs12, kUnsupported };

enum class DialogEnd { kStayOpen, kEndFailed, kEndImported };

struct ImportOutcome {
  std::optional<TextId> message;
  bool clearPassword = false;
  DialogEnd end = DialogEnd::kStayOpen;
};

namespace tokra {

// By the extension (from the last "." on), compared case-sensitively.
CertFileKind FileKindOf(const std::string& path);

// What the dialog does after an importer returned `code` (the token present throughout).
ImportOutcome DecideImportOutcome(int code);

// The message text of an outcome; the key-size message names the token's RSA key range.
wxString OutcomeMessageText(TextId message, CK_ULONG minRsaKeyBits, CK_ULONG maxRsaKeyBits);

}  // namespace tokra
