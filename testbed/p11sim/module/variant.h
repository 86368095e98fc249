// SPDX-License-Identifier: Apache-2.0
// What distinguishes the module builds used for start-up tests.
#pragma once

#include "pkcs11_api.h"

namespace p11sim {

// The result every C_Initialize gives before doing anything; CKR_OK in the
// normal build.
CK_RV VariantInitializeResult();

}  // namespace p11sim
