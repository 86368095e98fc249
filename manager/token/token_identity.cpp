// SPDX-License-Identifier: Apache-2.0
// A token's information block as the module reports it now.
#include "token/token_identity.h"

namespace tokra {

CK_RV ReadTokenInfo(CK_FUNCTION_LIST_PTR p11, CK_SLOT_ID slot, CK_TOKEN_INFO& info) {
  info = CK_TOKEN_INFO{};
  if (p11 == nullptr || p11->C_GetTokenInfo == nullptr) return CKR_GENERAL_ERROR;
  return p11->C_GetTokenInfo(slot, &info);
}

}  // namespace tokra
