// SPDX-License-Identifier: Apache-2.0
// The names of PKCS#11 return values, for the lines that tell a user why start-up ended.
#pragma once

#include <string>

#include <p11-kit/pkcs11.h>

namespace tokra {

// "CKR_PIN_INCORRECT" and the like; a value without a name as "CKR_VENDOR_DEFINED+0x…" or "0x…".
std::string ReturnValueName(CK_RV rv);

}  // namespace tokra
