// SPDX-License-Identifier: Apache-2.0
#include "duplicate_check.h"

#include <algorithm>
#include <cassert>

namespace tokra {

// Compares the DER bytes with the listed values, size first so that std::equal never runs past the
// end of `der`, and asks only after a match; an empty `ask` takes the declined path.
bool ConfirmStoringCertificate(const std::vector<certValue>& values, const unsigned char* der, int length,
                               const DuplicateQuestion& ask, bool& declined) {
  assert(length >= 0 && "iCertLen >= 0");
  declined = false;
  const auto sameBytes = [&](const certValue& value) {
    return value.size() == static_cast<std::size_t>(length) && std::equal(value.begin(), value.end(), der);
  };
  if (std::none_of(values.begin(), values.end(), sameBytes)) return true;
  if (ask && ask()) return true;
  declined = true;
  return false;
}

}  // namespace tokra
