// SPDX-License-Identifier: Apache-2.0
// PKCS#12 files in bag layouts the openssl command line cannot write, and files whose
// key derivation for one part asks for a ruinous iteration count. Those are built at a
// modest count and the count is changed afterwards, so making them derives nothing at it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace pkcs12build {

struct Bag {
  EVP_PKEY* key = nullptr;  // a shrouded key bag when set, else a certificate bag
  X509* certificate = nullptr;
  std::string localKeyId;
};

// The part whose derivation the count is changed for.
enum class CostlyPart { kNone, kMac, kFirstSafe, kFirstKeyBag };

struct Cost {
  CostlyPart part = CostlyPart::kNone;
  std::int32_t iterations = 0;
};

// One safe per inner list, each bag with its local key id; the key bags, the MAC and a
// costly first safe (the others stay plain) protected with `password` (null: no password
// at all). DER bytes.
std::vector<unsigned char> Build(const std::vector<std::vector<Bag>>& safes, const char* password, Cost cost = {});

}  // namespace pkcs12build
