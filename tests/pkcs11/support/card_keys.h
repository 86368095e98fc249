// SPDX-License-Identifier: Apache-2.0
// RSA keys for the cryptographic tests: fixed host keys, their import into a
// virtual token's key records past the module, and a key source standing in
// for the token's objects.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <p11-kit/pkcs11.h>

#include "object_mgr/key_source.h"
#include "virtual_token.h"

namespace p11_test {

extern const char kTestKey1024[];
extern const char kTestKey2048[];

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// One of the fixed keys: 1024 or 2048 bits.
Pkey TestKey(int bits);
std::vector<uint8_t> KeyNumber(const EVP_PKEY* key, const char* name);
// The key's numbers as the object layer hands them out, every usage allowed.
tkrvx::RsaKey AsRsaKey(const EVP_PKEY* key, CK_OBJECT_CLASS objectClass, uint32_t keyIndex);

// Writes both halves of key into a key record of the token, as another
// process would, with the user PIN.
void PutKeyOnCard(const tkr9k_test::VirtualToken& token, uint32_t keyIndex, const EVP_PKEY* key);

// Keys by handle; generated pairs get the next handles.
class FakeKeySource : public tkrvx::KeySource {
 public:
  void Add(CK_OBJECT_HANDLE handle, const tkrvx::RsaKey& key) { m_keys[handle] = key; }

  CK_RV FindRsaKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle, tkrvx::RsaKey& key) override;
  CK_RV PlanKeyPair(CK_SESSION_HANDLE session, const CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                    const CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount, tkrvx::KeyPairPlan& plan) override;
  CK_RV StoreKeyPair(CK_SESSION_HANDLE session, const tkrvx::KeyPairPlan& plan, const std::vector<CK_BYTE>& modulus,
                     const std::vector<CK_BYTE>& publicExponent, CK_OBJECT_HANDLE* publicKey,
                     CK_OBJECT_HANDLE* privateKey) override;
  void AbandonKeyPair(const tkrvx::KeyPairPlan& plan) override;

  // Planned pairs neither stored nor abandoned yet.
  int Pending() const { return m_pending; }
  int Abandoned() const { return m_abandoned; }

 private:
  std::map<CK_OBJECT_HANDLE, tkrvx::RsaKey> m_keys;
  CK_OBJECT_HANDLE m_next = 100;
  int m_pending = 0;
  int m_abandoned = 0;
};

}  // namespace p11_test
