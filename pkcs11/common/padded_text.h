// SPDX-License-Identifier: Apache-2.0
// PKCS#11's fixed-width text fields: blank-padded, never terminated.
#pragma once

#include <cstddef>
#include <string_view>

#include <p11-kit/pkcs11.h>

namespace tkrvx {

// Copies text into field, cut at size bytes, and fills the rest with blanks.
void PadText(CK_UTF8CHAR* field, size_t size, std::string_view text);

template <size_t N>
void PadText(CK_UTF8CHAR (&field)[N], std::string_view text) {
  PadText(field, N, text);
}

}  // namespace tkrvx
