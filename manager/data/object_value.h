// SPDX-License-Identifier: Apache-2.0
// Reading one attribute value of a token object of the process's module.
#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>

// False when the module refuses either call, has no function list, or reports an
// unusable length; `value` then is empty.
bool ReadAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                        std::vector<unsigned char>& value);
