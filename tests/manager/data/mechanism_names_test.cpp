// SPDX-License-Identifier: Apache-2.0
// Mechanism numbers and flags as names.
#include <gtest/gtest.h>

#include "data/mechanism_names.h"

namespace {

// Compares mechanism numbers and flag sets, row by row, with the text made for them. A failing row
// prints its raw number and the remaining rows still run.
TEST(MechanismNames, NamesTheStandardsNumbersAndShowsOthersAsHex) {
  const struct {
    CK_MECHANISM_TYPE type;
    // A number without a name becomes eight hexadecimal digits, so 0x0FFF gives 0x00000FFF. A
    // vendor number shows its distance from CKM_VENDOR_DEFINED, so the base itself ends in
    // 0x00000000.
    const char* name;
  } cases[] = {
      {CKM_RSA_PKCS_KEY_PAIR_GEN, "CKM_RSA_PKCS_KEY_PAIR_GEN"},
      {CKM_RSA_PKCS, "CKM_RSA_PKCS"},
      {CKM_RSA_PKCS_PSS, "CKM_RSA_PKCS_PSS"},
      {CKM_SHA256_RSA_PKCS, "CKM_SHA256_RSA_PKCS"},
      {CKM_SHA256_RSA_PKCS_PSS, "CKM_SHA256_RSA_PKCS_PSS"},
      {CKM_SHA_1, "CKM_SHA_1"},
      {CKM_DES3_CBC, "CKM_DES3_CBC"},
      {CKM_AES_CBC_PAD, "CKM_AES_CBC_PAD"},
      {CKM_ECDSA, "CKM_ECDSA"},
      {0x0FFF, "0x00000FFF"},
      {CKM_VENDOR_DEFINED, "CKM_VENDOR_DEFINED+0x00000000"},
      {CKM_VENDOR_DEFINED + 0x544B52, "CKM_VENDOR_DEFINED+0x00544B52"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokra::MechanismName(c.type), c.name) << c.type;
}

// The words follow the bit values, not the order of writing: CKF_SIGN | CKF_HW gives "hw, sign". A
// bit without a word is shown in hexadecimal after the words, so CKF_HW | 0x2 gives "hw,
// 0x00000002". Bits 21 and 22 are written as shifts and come out as ec_f_2m and ec_parameters.
TEST(MechanismNames, FlagsInWordsInBitOrder) {
  const struct {
    CK_FLAGS flags;
    const char* words;
  } cases[] = {
      {0, ""},
      {CKF_HW, "hw"},
      {CKF_SIGN | CKF_HW, "hw, sign"},
      {CKF_HW | CKF_GENERATE_KEY_PAIR, "hw, generate_key_pair"},
      {CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP,
       "encrypt, decrypt, sign, verify, wrap, unwrap"},
      {CKF_SIGN_RECOVER | CKF_VERIFY_RECOVER | CKF_DIGEST | CKF_GENERATE | CKF_DERIVE,
       "digest, sign_recover, verify_recover, generate, derive"},
      {CKF_EC_F_P | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS | (1UL << 21) | (1UL << 22),
       "ec_f_p, ec_f_2m, ec_parameters, ec_namedcurve, ec_uncompress"},
      {CKF_EXTENSION, "extension"},
      {CKF_HW | 0x2, "hw, 0x00000002"},
      {0x4000000, "0x04000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokra::MechanismFlagWords(c.flags), c.words) << c.flags;
}

}  // namespace
