// SPDX-License-Identifier: Apache-2.0
// PKCS#11 text fields are fixed-size, blank-padded and not terminated.
#pragma once

#include "pkcs11_api.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace p11sim {

inline void CopyPadded(CK_UTF8CHAR* field, size_t size, std::string_view text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

}  // namespace p11sim
