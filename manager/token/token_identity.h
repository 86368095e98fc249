// SPDX-License-Identifier: Apache-2.0
// A token's information block as the module reports it now, for the names other programs use.
#pragma once

#include <p11-kit/pkcs11.h>

namespace tokra {

// C_GetTokenInfo; CKR_GENERAL_ERROR without a module. `info` is zeroed first.
CK_RV ReadTokenInfo(CK_FUNCTION_LIST_PTR p11, CK_SLOT_ID slot, CK_TOKEN_INFO& info);

}  // namespace tokra
