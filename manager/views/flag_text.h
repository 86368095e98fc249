// SPDX-License-Identifier: Apache-2.0
// Text forms of the slot and token flag words: the hexadecimal word, then the
// names of the known flags that are set.
#pragma once

#include <string>

#include <p11-kit/pkcs11.h>

namespace tokra {

std::string FormatSlotFlags(CK_ULONG flags);
std::string FormatTokenFlags(CK_ULONG flags);

}  // namespace tokra
