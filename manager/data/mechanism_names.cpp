// SPDX-License-Identifier: Apache-2.0
// PKCS#11 mechanism numbers and mechanism flags as names.
#include "mechanism_names.h"

#include <cstdio>

namespace tokra {
namespace {

// Turns PKCS#11 mechanism numbers and flag bits into text for display. Both lookups walk a
// constant table of value and name pairs from top to bottom, and what the table lacks is written
// in hexadecimal by Hex, so an unknown number or bit still shows up. The names are string
// literals, so the pointers stay valid for the whole run.
struct Named {
  unsigned long value;
  const char* name;
};

// The # operator takes the argument as it is spelled, before macro expansion, so
// TOKRA_NAMED(CKM_RSA_PKCS) pairs the number with the text "CKM_RSA_PKCS" and the two cannot drift
// apart.
#define TOKRA_NAMED(x) \
  { x, #x }

// The mechanisms of PKCS #11 v2.20 a token manager meets; the rest are shown as numbers.
constexpr Named kMechanisms[] = {
    TOKRA_NAMED(CKM_RSA_PKCS_KEY_PAIR_GEN),
    TOKRA_NAMED(CKM_RSA_PKCS),
    TOKRA_NAMED(CKM_RSA_9796),
    TOKRA_NAMED(CKM_RSA_X_509),
    TOKRA_NAMED(CKM_MD2_RSA_PKCS),
    TOKRA_NAMED(CKM_MD5_RSA_PKCS),
    TOKRA_NAMED(CKM_SHA1_RSA_PKCS),
    TOKRA_NAMED(CKM_RIPEMD128_RSA_PKCS),
    TOKRA_NAMED(CKM_RIPEMD160_RSA_PKCS),
    TOKRA_NAMED(CKM_RSA_PKCS_OAEP),
    TOKRA_NAMED(CKM_RSA_X9_31_KEY_PAIR_GEN),
    TOKRA_NAMED(CKM_RSA_X9_31),
    TOKRA_NAMED(CKM_SHA1_RSA_X9_31),
    TOKRA_NAMED(CKM_RSA_PKCS_PSS),
    TOKRA_NAMED(CKM_SHA1_RSA_PKCS_PSS),
    TOKRA_NAMED(CKM_DSA_KEY_PAIR_GEN),
    TOKRA_NAMED(CKM_DSA),
    TOKRA_NAMED(CKM_DSA_SHA1),
    TOKRA_NAMED(CKM_DH_PKCS_KEY_PAIR_GEN),
    TOKRA_NAMED(CKM_DH_PKCS_DERIVE),
    TOKRA_NAMED(CKM_SHA256_RSA_PKCS),
    TOKRA_NAMED(CKM_SHA384_RSA_PKCS),
    TOKRA_NAMED(CKM_SHA512_RSA_PKCS),
    TOKRA_NAMED(CKM_SHA256_RSA_PKCS_PSS),
    TOKRA_NAMED(CKM_SHA384_RSA_PKCS_PSS),
    TOKRA_NAMED(CKM_SHA512_RSA_PKCS_PSS),
    TOKRA_NAMED(CKM_SHA224_RSA_PKCS),
    TOKRA_NAMED(CKM_SHA224_RSA_PKCS_PSS),
    TOKRA_NAMED(CKM_RC2_KEY_GEN),
    TOKRA_NAMED(CKM_RC4_KEY_GEN),
    TOKRA_NAMED(CKM_RC4),
    TOKRA_NAMED(CKM_DES_KEY_GEN),
    TOKRA_NAMED(CKM_DES_ECB),
    TOKRA_NAMED(CKM_DES_CBC),
    TOKRA_NAMED(CKM_DES_MAC),
    TOKRA_NAMED(CKM_DES_CBC_PAD),
    TOKRA_NAMED(CKM_DES2_KEY_GEN),
    TOKRA_NAMED(CKM_DES3_KEY_GEN),
    TOKRA_NAMED(CKM_DES3_ECB),
    TOKRA_NAMED(CKM_DES3_CBC),
    TOKRA_NAMED(CKM_DES3_MAC),
    TOKRA_NAMED(CKM_DES3_CBC_PAD),
    TOKRA_NAMED(CKM_MD5),
    TOKRA_NAMED(CKM_MD5_HMAC),
    TOKRA_NAMED(CKM_SHA_1),
    TOKRA_NAMED(CKM_SHA_1_HMAC),
    TOKRA_NAMED(CKM_RIPEMD160),
    TOKRA_NAMED(CKM_SHA256),
    TOKRA_NAMED(CKM_SHA256_HMAC),
    TOKRA_NAMED(CKM_SHA224),
    TOKRA_NAMED(CKM_SHA224_HMAC),
    TOKRA_NAMED(CKM_SHA384),
    TOKRA_NAMED(CKM_SHA384_HMAC),
    TOKRA_NAMED(CKM_SHA512),
    TOKRA_NAMED(CKM_SHA512_HMAC),
    TOKRA_NAMED(CKM_GENERIC_SECRET_KEY_GEN),
    TOKRA_NAMED(CKM_EC_KEY_PAIR_GEN),
    TOKRA_NAMED(CKM_ECDSA),
    TOKRA_NAMED(CKM_ECDSA_SHA1),
    TOKRA_NAMED(CKM_ECDH1_DERIVE),
    TOKRA_NAMED(CKM_ECDH1_COFACTOR_DERIVE),
    TOKRA_NAMED(CKM_ECMQV_DERIVE),
    TOKRA_NAMED(CKM_AES_KEY_GEN),
    TOKRA_NAMED(CKM_AES_ECB),
    TOKRA_NAMED(CKM_AES_CBC),
    TOKRA_NAMED(CKM_AES_MAC),
    TOKRA_NAMED(CKM_AES_MAC_GENERAL),
    TOKRA_NAMED(CKM_AES_CBC_PAD),
    TOKRA_NAMED(CKM_AES_CTR),
};

// CK_MECHANISM_INFO flags, in bit order.
constexpr Named kFlags[] = {
    {CKF_HW, "hw"},
    {CKF_ENCRYPT, "encrypt"},
    {CKF_DECRYPT, "decrypt"},
    {CKF_DIGEST, "digest"},
    {CKF_SIGN, "sign"},
    {CKF_SIGN_RECOVER, "sign_recover"},
    {CKF_VERIFY, "verify"},
    {CKF_VERIFY_RECOVER, "verify_recover"},
    {CKF_GENERATE, "generate"},
    {CKF_GENERATE_KEY_PAIR, "generate_key_pair"},
    {CKF_WRAP, "wrap"},
    {CKF_UNWRAP, "unwrap"},
    {CKF_DERIVE, "derive"},
    {CKF_EC_F_P, "ec_f_p"},
    {1UL << 21, "ec_f_2m"},        // CKF_EC_F_2M, which the header lacks
    {1UL << 22, "ec_parameters"},  // CKF_EC_ECPARAMETERS, likewise
    {CKF_EC_NAMEDCURVE, "ec_namedcurve"},
    {CKF_EC_UNCOMPRESS, "ec_uncompress"},
    {CKF_EC_COMPRESS, "ec_compress"},
    {CKF_EXTENSION, "extension"},
};

#undef TOKRA_NAMED

// Pads to eight digits and grows when more are needed: 1 becomes 0x00000001. A 64-bit value takes
// at most 18 characters and the NUL, which fits the buffer.
std::string Hex(unsigned long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08lX", value);
  return text;
}

}  // namespace

std::string MechanismName(CK_MECHANISM_TYPE type) {
  for (const Named& mechanism : kMechanisms)
    if (mechanism.value == type) return mechanism.name;
  // Values from 0x80000000 up belong to vendors and are shown by their offset: 0x80000001 becomes
  // CKM_VENDOR_DEFINED+0x00000001. The comparison also keeps the unsigned subtraction from
  // wrapping.
  if (type >= CKM_VENDOR_DEFINED) return "CKM_VENDOR_DEFINED+" + Hex(type - CKM_VENDOR_DEFINED);
  return Hex(type);
}

std::string MechanismFlagWords(CK_FLAGS flags) {
  std::string words;
  CK_FLAGS named = 0;
  for (const Named& flag : kFlags) {
    // Collected before the test below skips a flag, so that after the loop this holds every bit
    // the table knows, set or not.
    named |= flag.value;
    if ((flags & flag.value) == 0) continue;
    if (!words.empty()) words += ", ";
    words += flag.name;
  }
  // Bits without a name are joined into one number at the end: flags 0x803 give "hw, sign,
  // 0x00000002". Flags of zero give an empty string.
  if (const CK_FLAGS rest = flags & ~named; rest != 0) words += (words.empty() ? "" : ", ") + Hex(rest);
  return words;
}

}  // namespace tokra
