// SPDX-License-Identifier: Apache-2.0
// Reading attribute values of one token object whole: a length query, then the values.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace tokra {

// The largest value the manager reads from a module; longer ones count as unreadable.
inline constexpr CK_ULONG kMaxAttributeValueLength = 1 << 20;

struct AttributeRequest {
  CK_ATTRIBUTE_TYPE type;
  // Zeroed bytes the buffer holds beyond the value, so that text read into it ends in a zero.
  std::size_t spare = 0;
};

enum class AttributeRead { kRead, kUnreadable, kDeclined };

// Sees the lengths the module reported, before anything is allocated; false declines the read.
using LengthCheck = std::function<bool(std::span<const CK_ATTRIBUTE>)>;

// Asks the lengths of all `requests` in one call and their values in a second one.
// kUnreadable when either call fails or a length is unusable, kDeclined when `admit`
// says no; `values` (one per request, without the spare bytes) then is empty. `answer`,
// when given, receives the module's answer to the call that failed (CKR_OK otherwise), so
// that a caller can tell an attribute the module refuses from a failing token.
AttributeRead ReadAttributes(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                             std::span<const AttributeRequest> requests, std::vector<std::vector<CK_BYTE>>& values,
                             const LengthCheck& admit = {}, CK_RV* answer = nullptr);

}  // namespace tokra
