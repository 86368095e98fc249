// SPDX-License-Identifier: Apache-2.0
#include "support/pkcs12_builder.h"

#include <memory>
#include <stdexcept>

#include <openssl/pkcs12.h>

namespace pkcs12build {

namespace {

constexpr int kModestIterations = 2048;

// The algorithm of a key derivation at `iterations`: PBKDF2 parameters only, nothing derived.
void SetIterations(X509_ALGOR* algorithm, std::int32_t iterations) {
  std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)> costly(
      PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), iterations, nullptr, 0, nullptr, NID_hmacWithSHA256), &X509_ALGOR_free);
  if (!costly || X509_ALGOR_copy(algorithm, costly.get()) != 1) throw std::runtime_error("algorithm");
}

void SetKeyBagIterations(PKCS12_SAFEBAG* bag, std::int32_t iterations) {
  // The bag owns its encrypted key; only the accessor is const.
  X509_SIG* encrypted = const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag));
  X509_ALGOR* algorithm = nullptr;
  if (encrypted == nullptr) throw std::runtime_error("key bag");
  X509_SIG_getm(encrypted, &algorithm, nullptr);
  SetIterations(algorithm, iterations);
}

void SetMacIterations(PKCS12* p12, std::int32_t iterations) {
  const ASN1_INTEGER* count = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &count, p12);
  // The structure owns its count; only the accessor is const.
  if (count == nullptr || ASN1_INTEGER_set_int64(const_cast<ASN1_INTEGER*>(count), iterations) != 1) {
    throw std::runtime_error("mac count");
  }
}

}  // namespace

std::vector<unsigned char> Build(const std::vector<std::vector<Bag>>& safes, const char* password, Cost cost) {
  STACK_OF(PKCS7)* authSafes = nullptr;
  bool keyBagSet = false;
  for (const auto& safe : safes) {
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    for (const Bag& content : safe) {
      PKCS12_SAFEBAG* bag = content.key != nullptr
                                ? PKCS12_add_key(&bags, content.key, 0, kModestIterations, NID_aes_256_cbc, password)
                                : PKCS12_add_cert(&bags, content.certificate);
      if (bag == nullptr) throw std::runtime_error("bag");
      PKCS12_add_localkeyid(bag, reinterpret_cast<unsigned char*>(const_cast<char*>(content.localKeyId.data())),
                            static_cast<int>(content.localKeyId.size()));
      if (content.key != nullptr && cost.part == CostlyPart::kFirstKeyBag && !keyBagSet) {
        SetKeyBagIterations(bag, cost.iterations);
        keyBagSet = true;
      }
    }
    // Only a safe whose derivation is to be costly is encrypted; -1 leaves a safe plain.
    const bool encrypted = cost.part == CostlyPart::kFirstSafe && authSafes == nullptr;
    if (PKCS12_add_safe(&authSafes, bags, encrypted ? NID_aes_256_cbc : -1, kModestIterations, password) == 0) {
      throw std::runtime_error("safe");
    }
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  if (cost.part == CostlyPart::kFirstSafe) {
    PKCS7* first = sk_PKCS7_value(authSafes, 0);
    if (first == nullptr || !PKCS7_type_is_encrypted(first)) throw std::runtime_error("first safe");
    SetIterations(first->d.encrypted->enc_data->algorithm, cost.iterations);
  }
  PKCS12* p12 = PKCS12_add_safes(authSafes, 0);
  sk_PKCS7_pop_free(authSafes, PKCS7_free);
  // The MAC covers the changed safes, so only their own derivations are costly.
  if (p12 == nullptr || PKCS12_set_mac(p12, password, -1, nullptr, 0, kModestIterations, nullptr) != 1) {
    throw std::runtime_error("mac");
  }
  if (cost.part == CostlyPart::kMac) SetMacIterations(p12, cost.iterations);
  unsigned char* der = nullptr;
  const int length = i2d_PKCS12(p12, &der);
  PKCS12_free(p12);
  if (length <= 0) throw std::runtime_error("encoding");
  std::vector<unsigned char> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

}  // namespace pkcs12build
