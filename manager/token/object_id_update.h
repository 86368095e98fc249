// SPDX-License-Identifier: Apache-2.0
// Giving an object on the token a new CKA_ID, so that the halves of a key pair made on the
// token can be named after their public key once it exists.
#pragma once

#include <span>

#include <p11-kit/pkcs11.h>

namespace tokra {

// C_SetAttributeValue with CKA_ID alone; CKR_GENERAL_ERROR without a module.
CK_RV SetObjectId(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  std::span<const CK_BYTE> id);

}  // namespace tokra
