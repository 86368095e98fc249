// SPDX-License-Identifier: Apache-2.0
// A PIN or other secret taken from a text field: its bytes as the module gets them, and
// every copy this program made on the way wiped when it is no longer needed.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <p11-kit/pkcs11.h>

class wxTextCtrl;

class SecretText {
 public:
  SecretText() = default;
  // The field's text in UTF-8; the toolkit strings it passed through are wiped.
  explicit SecretText(const wxTextCtrl* field);
  ~SecretText();
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  std::string_view View() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }
  bool Empty() const { return bytes_.empty(); }
  // For the module calls, which take the PIN by non-const pointer and never write it.
  CK_UTF8CHAR_PTR Data() { return reinterpret_cast<CK_UTF8CHAR_PTR>(bytes_.data()); }
  CK_ULONG Length() const { return bytes_.size(); }
  std::span<const CK_UTF8CHAR> Bytes() const {
    return {reinterpret_cast<const CK_UTF8CHAR*>(bytes_.data()), bytes_.size()};
  }

 private:
  std::string bytes_;
};
