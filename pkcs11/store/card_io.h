// SPDX-License-Identifier: Apache-2.0
// The card as the object store and the key records see it, inside one card
// sequence that the caller holds: the two data areas and the RSA key records.
#pragma once

#include <cstdint>

#include <p11-kit/pkcs11.h>

namespace tkrvx {

enum class Area : uint8_t { kPublic = 0, kPrivate = 1 };

class CardIo {
 public:
  virtual ~CardIo() = default;

  // Makes area the one that Read and Write act on.
  virtual CK_RV Open(Area area) = 0;
  virtual CK_RV Read(uint32_t offset, uint32_t len, uint8_t* data) = 0;
  virtual CK_RV Write(uint32_t offset, uint32_t len, const uint8_t* data) = 0;
  // key: a _TSP_PUBLIC_KEY for type 1, a _TSP_RSA_PRIVATE_KEY for type 2.
  virtual CK_RV WriteKey(uint32_t keyIndex, uint32_t keyType, const void* key) = 0;
};

}  // namespace tkrvx
