// SPDX-License-Identifier: Apache-2.0
// The tables the module hands out: the standard function list and the vendor
// extension table.
#pragma once

#include "pkcs11_api.h"

namespace p11sim {

CK_FUNCTION_LIST* StandardFunctions();
AuxFunctionList* ExtensionFunctions();

}  // namespace p11sim
