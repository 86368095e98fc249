// SPDX-License-Identifier: Apache-2.0
// A PIN read from standard input, wiped when it goes away.
#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <istream>
#include <string>

namespace p11sim {

class SecretLine {
 public:
  SecretLine() = default;
  SecretLine(const SecretLine&) = delete;
  SecretLine& operator=(const SecretLine&) = delete;
  ~SecretLine() { OPENSSL_cleanse(text_.data(), text_.size()); }
  bool Read(std::istream& in) {
    if (!std::getline(in, text_)) return false;
    if (!text_.empty() && text_.back() == '\r') text_.pop_back();
    return true;
  }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(text_.data()); }
  size_t size() const { return text_.size(); }

 private:
  std::string text_;
};

}  // namespace p11sim
