// SPDX-License-Identifier: Apache-2.0
// The keys the cryptographic operations work with, as the object layer hands
// them out: an RSA key object resolved to its numbers, its usage attributes
// and, for a private key, the card key record that holds it. The operations
// never see a private exponent: the card keeps it.
#pragma once

#include <cstdint>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace tkrvx {

struct RsaKey {
  CK_OBJECT_CLASS objectClass = CKO_PUBLIC_KEY;  // CKO_PUBLIC_KEY or CKO_PRIVATE_KEY
  std::vector<CK_BYTE> modulus;                  // big-endian, no leading zero bytes
  std::vector<CK_BYTE> publicExponent;           // big-endian, no leading zero bytes
  uint32_t keyIndex = 0;                         // private key: card key record index 0..8
  bool encrypt = false;
  bool decrypt = false;
  bool sign = false;
  bool verify = false;
};

// A key pair the card is about to generate: its templates checked and a free
// key record reserved by PlanKeyPair, before any card time is spent.
struct KeyPairPlan {
  CK_ULONG modulusBits = 0;
  std::vector<CK_BYTE> publicExponent;  // as the template asks; empty: 65537
  uint32_t keyIndex = 0;                // the reserved card key record
  uint64_t ticket = 0;                  // the object layer's reference to the pending pair
};

class KeySource {
 public:
  virtual ~KeySource() = default;

  // The RSA key behind an object handle the session can see.
  // CKR_KEY_HANDLE_INVALID: no such object, or a private object without the
  // user's login; CKR_KEY_TYPE_INCONSISTENT: not an RSA key object.
  virtual CK_RV FindRsaKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle, RsaKey& key) = 0;

  // Checks the two templates of C_GenerateKeyPair as the standard says and
  // reserves a free key record. CKR_DEVICE_MEMORY when none is free.
  virtual CK_RV PlanKeyPair(CK_SESSION_HANDLE session, const CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                            const CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount, KeyPairPlan& plan) = 0;
  // Stores the two objects of a planned pair the card has generated, with the
  // public key read back from the card; CKA_LOCAL, CKA_ALWAYS_SENSITIVE and
  // CKA_NEVER_EXTRACTABLE true.
  virtual CK_RV StoreKeyPair(CK_SESSION_HANDLE session, const KeyPairPlan& plan, const std::vector<CK_BYTE>& modulus,
                             const std::vector<CK_BYTE>& publicExponent, CK_OBJECT_HANDLE* publicKey,
                             CK_OBJECT_HANDLE* privateKey) = 0;
  // Gives back the key record of a plan that was not stored (the card failed).
  virtual void AbandonKeyPair(const KeyPairPlan& plan) = 0;
};

}  // namespace tkrvx
