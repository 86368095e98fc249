// SPDX-License-Identifier: Apache-2.0
#include "dialogs/secret_text.h"

#include <openssl/crypto.h>

#include <wx/textctrl.h>

SecretText::SecretText(const wxTextCtrl* field) {
  wxString value = field->GetValue();
  const wxScopedCharBuffer utf8 = value.utf8_str();
  bytes_.assign(utf8.data(), utf8.length());
  OPENSSL_cleanse(const_cast<char*>(utf8.data()), utf8.length());
  OPENSSL_cleanse(const_cast<wxStringCharType*>(value.wx_str()), value.length() * sizeof(wxStringCharType));
}

SecretText::~SecretText() {
  // Growing to the capacity never reallocates, so the whole buffer is wiped.
  bytes_.resize(bytes_.capacity());
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
}
