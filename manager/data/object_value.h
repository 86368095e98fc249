// SPDX-License-Identifier: Apache-2.0
// Reading one attribute value of a token object whole: a length query, then the value.
#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>

// The largest value the manager reads from a module; longer ones count as unreadable.
inline constexpr CK_ULONG kMaxAttributeValueLength = 1 << 20;

// False when the module refuses either call, has no function list, or reports an
// unusable length; `value` then is empty.
bool ReadAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                        std::vector<unsigned char>& value);
