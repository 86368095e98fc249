// SPDX-License-Identifier: Apache-2.0
// The RSA mechanisms the module offers, what each one does on the host and
// on the card, and the mechanism list of a token built from its card's list.
#pragma once

#include <utility>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace tkrvx {

// How the host prepares what the card transforms, and how it checks what
// comes back.
enum class RsaScheme {
  kKeyPairGen,
  kPkcs1,  // PKCS #1 v1.5: type 1 blocks for signatures, type 2 for encryption
  kRaw,    // the bare RSA function on a block of the modulus length
  kPss,
  kOaep,
};

// No digest on the host: the caller's data goes to the encoding as it is.
inline constexpr CK_MECHANISM_TYPE kNoHash = CK_UNAVAILABLE_INFORMATION;

struct RsaMechanism {
  CK_MECHANISM_TYPE type;
  RsaScheme scheme;
  CK_MECHANISM_TYPE hash;  // computed on the host over the caller's data
  CK_FLAGS operations;     // CKF_SIGN, CKF_DECRYPT, ... that the module implements
};

// Null for a mechanism the module does not offer.
const RsaMechanism* FindMechanism(CK_MECHANISM_TYPE type);

// Key sizes in bits that every RSA mechanism of the module handles: the card
// generates and uses keys of 512 to 2048 bits.
inline constexpr CK_ULONG kMinRsaBits = 512;
inline constexpr CK_ULONG kMaxRsaBits = 2048;

using MechanismList = std::vector<std::pair<CK_MECHANISM_TYPE, CK_MECHANISM_INFO>>;

// What a token offers, from what its card lists: every mechanism of the
// module rests on the card's PKCS #1 and raw private-key operations, and
// key pair generation on the card's own entry. The card's block ciphers
// are left out: the module has no key objects they could use.
MechanismList OfferedMechanisms(const MechanismList& card);

}  // namespace tkrvx
