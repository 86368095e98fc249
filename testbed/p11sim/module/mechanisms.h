// SPDX-License-Identifier: Apache-2.0
// The mechanisms the stand-in token offers, and the state of a signing operation.
#pragma once

#include "pkcs11_api.h"

#include <array>

namespace p11sim {

struct MechanismEntry {
  CK_MECHANISM_TYPE type;
  CK_FLAGS flags;
};

// Key sizes of all of them are the token's RSA key size range. Signing only: the token
// offers no verification, encryption or decryption through PKCS#11.
inline constexpr std::array<MechanismEntry, 5> kMechanisms = {{
    {CKM_RSA_PKCS_KEY_PAIR_GEN, CKF_HW | CKF_GENERATE_KEY_PAIR},
    {CKM_RSA_PKCS, CKF_HW | CKF_SIGN},
    {CKM_RSA_PKCS_PSS, CKF_HW | CKF_SIGN},
    {CKM_SHA256_RSA_PKCS, CKF_HW | CKF_SIGN},
    {CKM_SHA256_RSA_PKCS_PSS, CKF_HW | CKF_SIGN},
}};

// What C_SignInit fixed for the C_Sign that follows.
struct SignOperation {
  CK_MECHANISM_TYPE mechanism = 0;
  CK_OBJECT_HANDLE key = 0;
  CK_RSA_PKCS_PSS_PARAMS pss{};  // PSS mechanisms only
};

}  // namespace p11sim
