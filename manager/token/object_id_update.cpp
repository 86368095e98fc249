// SPDX-License-Identifier: Apache-2.0
// Giving an object on the token a new CKA_ID.
#include "token/object_id_update.h"

#include <vector>

namespace tokra {

CK_RV SetObjectId(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  std::span<const CK_BYTE> id) {
  if (p11 == nullptr) return CKR_GENERAL_ERROR;
  // PKCS#11 takes the value as writable although it only reads it.
  std::vector<CK_BYTE> value(id.begin(), id.end());
  CK_ATTRIBUTE attribute{CKA_ID, value.data(), value.size()};
  return p11->C_SetAttributeValue(session, object, &attribute, 1);
}

}  // namespace tokra
