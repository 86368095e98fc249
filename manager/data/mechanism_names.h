// SPDX-License-Identifier: Apache-2.0
// PKCS#11 mechanism numbers and mechanism flags as the names people know them by.
#pragma once

#include <string>

#include <p11-kit/pkcs11.h>

namespace tokra {

// "CKM_RSA_PKCS" and the like for the standard's numbers; others as "0x" and eight
// upper-case hex digits ("CKM_VENDOR_DEFINED+0x…" for vendor numbers).
std::string MechanismName(CK_MECHANISM_TYPE type);

// The set flags as short words in bit order, comma-separated ("hw, sign, verify"); bits
// the standard does not name as "0x…"; empty for no flags.
std::string MechanismFlagWords(CK_FLAGS flags);

}  // namespace tokra
