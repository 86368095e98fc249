// SPDX-License-Identifier: Apache-2.0
// Blank-padded text fields of the PKCS#11 records.
#include "common/padded_text.h"

#include <algorithm>
#include <cstring>

namespace tkrvx {

void PadText(CK_UTF8CHAR* field, size_t size, std::string_view text) {
  const size_t used = std::min(size, text.size());
  std::memcpy(field, text.data(), used);
  std::memset(field + used, ' ', size - used);
}

}  // namespace tkrvx
