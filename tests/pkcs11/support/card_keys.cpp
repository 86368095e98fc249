// SPDX-License-Identifier: Apache-2.0
// Fixed test keys, their import into a virtual token past the module, and the fake key source.
#include "card_keys.h"

#include <gtest/gtest.h>

#include <cstring>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>

#include "driver/tsp_driver.h"

namespace p11_test {

// Any size other than 1024 yields the 2048-bit key. Text that does not parse gives an empty Pkey
// and a non-fatal failure, so the test carries on with a null key.
Pkey TestKey(int bits) {
  const char* pem = bits == 1024 ? kTestKey1024 : kTestKey2048;
  // The BIO reads the constant in place, so freeing it leaves the PEM text alone.
  BIO* bio = BIO_new_mem_buf(pem, static_cast<int>(std::strlen(pem)));
  Pkey key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  EXPECT_TRUE(key) << "test key of " << bits << " bits";
  return key;
}

// The result is big-endian without leading zeros: the exponent 65537 comes back as 01 00 01. A
// number the key does not have gives an empty vector rather than a test failure.
std::vector<uint8_t> KeyNumber(const EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  // The null pointer makes the call allocate the BIGNUM, which is then ours to free. It is wiped
  // when freed because private components pass through here too.
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) return {};
  std::vector<uint8_t> bytes(BN_num_bytes(number));
  BN_bn2bin(number, bytes.data());
  BN_clear_free(number);
  return bytes;
}

// Private numbers are not carried over, even for a private key object; keyIndex names the key
// record that holds them.
tkrvx::RsaKey AsRsaKey(const EVP_PKEY* key, CK_OBJECT_CLASS objectClass, uint32_t keyIndex) {
  tkrvx::RsaKey rsa;
  rsa.objectClass = objectClass;
  rsa.modulus = KeyNumber(key, OSSL_PKEY_PARAM_RSA_N);
  rsa.publicExponent = KeyNumber(key, OSSL_PKEY_PARAM_RSA_E);
  rsa.keyIndex = keyIndex;
  rsa.encrypt = rsa.decrypt = rsa.sign = rsa.verify = true;
  return rsa;
}

void PutKeyOnCard(const tkr9k_test::VirtualToken& token, uint32_t keyIndex, const EVP_PKEY* key) {
  tkrvx::TspDriver driver;
  ASSERT_TRUE(driver.Load());
  tkrvx::DeviceName name{};
  const std::vector<uint8_t> device = token.DeviceName();
  std::copy(device.begin(), device.end(), name.begin());
  TSP_HANDLE handle = nullptr;
  ASSERT_EQ(driver.Initialize(&handle, name), TR_OK);
  // The position in this array is the component's index in the private key structure. Modulus and
  // public exponent must stay first, because the public half below is built from parts[0] and
  // parts[1].
  const char* names[TSP_RSA_COMPONENT_COUNT] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                                OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                                OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                                OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  std::vector<std::vector<uint8_t>> parts;
  _TSP_RSA_PRIVATE_KEY secret{};
  for (size_t i = 0; i < TSP_RSA_COMPONENT_COUNT; ++i) parts.push_back(KeyNumber(key, names[i]));
  // Both key structures borrow pointers into parts, which has to stay unchanged until the two
  // WriteKey calls are done.
  for (size_t i = 0; i < TSP_RSA_COMPONENT_COUNT; ++i) {
    secret.aulLen[i] = static_cast<uint32_t>(parts[i].size());
    secret.apComponent[i] = parts[i].data();
  }
  _TSP_PUBLIC_KEY open{static_cast<uint32_t>(parts[0].size()), static_cast<uint32_t>(parts[1].size()), parts[0].data(),
                       parts[1].data()};
  const uint8_t pin[] = {'1', '2', '3', '4'};
  // These checks do not return on failure, so UnlockToken and Finalize are reached whatever step
  // fails.
  EXPECT_EQ(driver.LockToken(handle), TR_OK);
  EXPECT_EQ(driver.ChangeToPKIApp(handle), TR_OK);
  EXPECT_EQ(driver.VerifyPin(handle, tkrvx::kUserPin, pin, sizeof pin), TR_OK);
  EXPECT_EQ(driver.WriteKey(handle, keyIndex, tkrvx::kKeyPrivate, &secret), TR_OK);
  EXPECT_EQ(driver.WriteKey(handle, keyIndex, tkrvx::kKeyPublic, &open), TR_OK);
  driver.UnlockToken(handle);
  driver.Finalize(handle);
}

CK_RV FakeKeySource::FindRsaKey(CK_SESSION_HANDLE, CK_OBJECT_HANDLE handle, tkrvx::RsaKey& key) {
  const auto found = m_keys.find(handle);
  if (found == m_keys.end()) return CKR_KEY_HANDLE_INVALID;
  key = found->second;
  return CKR_OK;
}

// Reads the public template alone. A modulus size of the wrong length is skipped like an unknown
// attribute, and of duplicates the last one wins.
CK_RV FakeKeySource::PlanKeyPair(CK_SESSION_HANDLE, const CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                                 const CK_ATTRIBUTE*, CK_ULONG, tkrvx::KeyPairPlan& plan) {
  plan = tkrvx::KeyPairPlan{};
  for (CK_ULONG i = 0; i < publicCount; ++i) {
    const CK_ATTRIBUTE& attribute = publicTemplate[i];
    const auto* value = static_cast<const CK_BYTE*>(attribute.pValue);
    if (attribute.type == CKA_MODULUS_BITS && attribute.ulValueLen == sizeof(CK_ULONG)) {
      std::memcpy(&plan.modulusBits, value, sizeof(CK_ULONG));
    } else if (attribute.type == CKA_PUBLIC_EXPONENT) {
      plan.publicExponent.assign(value, value + attribute.ulValueLen);
    }
  }
  // Returning before the count goes up means a refused plan needs neither StoreKeyPair nor
  // AbandonKeyPair.
  if (plan.modulusBits == 0) return CKR_TEMPLATE_INCOMPLETE;
  plan.keyIndex = 8;
  plan.ticket = static_cast<uint64_t>(++m_pending);
  return CKR_OK;
}

// Settles one plan and files the pair under two consecutive handles, public first: 100 and 101 for
// the first pair. The entries differ in nothing but their class.
CK_RV FakeKeySource::StoreKeyPair(CK_SESSION_HANDLE, const tkrvx::KeyPairPlan& plan,
                                  const std::vector<CK_BYTE>& modulus, const std::vector<CK_BYTE>& publicExponent,
                                  CK_OBJECT_HANDLE* publicKey, CK_OBJECT_HANDLE* privateKey) {
  --m_pending;
  tkrvx::RsaKey key;
  key.modulus = modulus;
  key.publicExponent = publicExponent;
  key.keyIndex = plan.keyIndex;
  key.encrypt = key.decrypt = key.sign = key.verify = true;
  *publicKey = m_next++;
  key.objectClass = CKO_PUBLIC_KEY;
  m_keys[*publicKey] = key;
  *privateKey = m_next++;
  key.objectClass = CKO_PRIVATE_KEY;
  m_keys[*privateKey] = key;
  return CKR_OK;
}

void FakeKeySource::AbandonKeyPair(const tkrvx::KeyPairPlan&) {
  --m_pending;
  ++m_abandoned;
}

}  // namespace p11_test
