// SPDX-License-Identifier: Apache-2.0
#include "duplicate_check.h"

#include <algorithm>
#include <cassert>

#include <wx/defs.h>

#include "dialogs/message_box.h"
#include "multilang/multilang.h"

bool ConfirmStoringCertificate(const std::vector<certValue>& values, const unsigned char* der, int length,
                               wxWindow* parent, bool& declined) {
  assert(length >= 0 && "iCertLen >= 0");
  declined = false;
  const auto sameBytes = [&](const certValue& value) {
    return value.size() == static_cast<std::size_t>(length) && std::equal(value.begin(), value.end(), der);
  };
  if (std::none_of(values.begin(), values.end(), sameBytes)) return true;
  const int answer = ShowMessageBox(GetText(TextId::kCertificateExists), GetText(TextId::kAppTitle),
                                    wxYES_NO | wxICON_QUESTION, parent);
  if (answer == wxYES) return true;
  declined = true;
  return false;
}
