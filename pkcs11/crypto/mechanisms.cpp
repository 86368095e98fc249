// SPDX-License-Identifier: Apache-2.0
// The mechanism table.
#include "crypto/mechanisms.h"

#include <algorithm>
#include <iterator>

namespace tkrvx {

namespace {

// Holds one constant table of RSA mechanisms and answers two questions from it. A lookup by type
// gives the scheme, digest and permitted operations that an operation then works from. The token's
// list comes from crossing the same table with the card's list, so a row added here reaches both
// answers.
constexpr CK_FLAGS kSignature = CKF_SIGN | CKF_VERIFY;
constexpr CK_FLAGS kCipher = CKF_ENCRYPT | CKF_DECRYPT;

constexpr RsaMechanism kMechanisms[] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, RsaScheme::kKeyPairGen, kNoHash, CKF_GENERATE_KEY_PAIR},
    {CKM_RSA_PKCS, RsaScheme::kPkcs1, kNoHash, kSignature | kCipher},
    {CKM_RSA_X_509, RsaScheme::kRaw, kNoHash, kSignature | kCipher},
    {CKM_RSA_PKCS_OAEP, RsaScheme::kOaep, kNoHash, kCipher},
    {CKM_RSA_PKCS_PSS, RsaScheme::kPss, kNoHash, kSignature},
    {CKM_SHA1_RSA_PKCS, RsaScheme::kPkcs1, CKM_SHA_1, kSignature},
    {CKM_SHA224_RSA_PKCS, RsaScheme::kPkcs1, CKM_SHA224, kSignature},
    {CKM_SHA256_RSA_PKCS, RsaScheme::kPkcs1, CKM_SHA256, kSignature},
    {CKM_SHA384_RSA_PKCS, RsaScheme::kPkcs1, CKM_SHA384, kSignature},
    {CKM_SHA512_RSA_PKCS, RsaScheme::kPkcs1, CKM_SHA512, kSignature},
    {CKM_SHA1_RSA_PKCS_PSS, RsaScheme::kPss, CKM_SHA_1, kSignature},
    {CKM_SHA224_RSA_PKCS_PSS, RsaScheme::kPss, CKM_SHA224, kSignature},
    {CKM_SHA256_RSA_PKCS_PSS, RsaScheme::kPss, CKM_SHA256, kSignature},
    {CKM_SHA384_RSA_PKCS_PSS, RsaScheme::kPss, CKM_SHA384, kSignature},
    {CKM_SHA512_RSA_PKCS_PSS, RsaScheme::kPss, CKM_SHA512, kSignature},
};

const CK_MECHANISM_INFO* Listed(const MechanismList& card, CK_MECHANISM_TYPE type) {
  const auto found = std::find_if(card.begin(), card.end(), [type](const auto& entry) { return entry.first == type; });
  return found == card.end() ? nullptr : &found->second;
}

}  // namespace

const RsaMechanism* FindMechanism(CK_MECHANISM_TYPE type) {
  // The result points into the constant table, so it stays valid for the whole run and an
  // operation can hold a reference to it.
  const auto found = std::find_if(std::begin(kMechanisms), std::end(kMechanisms),
                                  [type](const RsaMechanism& mechanism) { return mechanism.type == type; });
  return found == std::end(kMechanisms) ? nullptr : &*found;
}

MechanismList OfferedMechanisms(const MechanismList& card) {
  const CK_MECHANISM_INFO* generation = Listed(card, CKM_RSA_PKCS_KEY_PAIR_GEN);
  const CK_MECHANISM_INFO* pkcs1 = Listed(card, CKM_RSA_PKCS);
  const CK_MECHANISM_INFO* raw = Listed(card, CKM_RSA_X_509);
  MechanismList offered;
  for (const RsaMechanism& mechanism : kMechanisms) {
    const bool generates = mechanism.scheme == RsaScheme::kKeyPairGen;
    const CK_MECHANISM_INFO* base = generates ? generation : raw;
    // Sizes come from the raw entry even for the PKCS #1 rows, but both entries must be listed: a
    // card with only CKM_RSA_X_509 offers nothing from here.
    if (base == nullptr || (!generates && pkcs1 == nullptr)) continue;
    // The card's own numbers may claim more than the module can pass on.
    const CK_ULONG minBits = std::max(base->ulMinKeySize, kMinRsaBits);
    const CK_ULONG maxBits = std::min(base->ulMaxKeySize, kMaxRsaBits);
    // A card range of 256 to 4096 becomes 512 to 2048. One of 2304 to 4096 would become 2304 to
    // 2048, which is empty, so the mechanism is dropped.
    if (minBits > maxBits) continue;
    // The operation flags come from the table, not from the card's entry.
    offered.emplace_back(mechanism.type, CK_MECHANISM_INFO{minBits, maxBits, CKF_HW | mechanism.operations});
  }
  return offered;
}

}  // namespace tkrvx
