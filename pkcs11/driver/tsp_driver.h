// SPDX-License-Identifier: Apache-2.0
// The token library as the module uses it: every token operation goes through
// the function table that TSPGetLibInfo hands out, so the module works with any
// build of the library that describes the same token model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "interface/tkr9ktsp.h"

namespace tkrvx {

// A token's device name as TSPListTokens reports it, zero-padded.
using DeviceName = std::array<uint8_t, TSP_DEVICE_NAME_SIZE>;

class TspDriver {
 public:
  // Fetches the function table; false when the library describes another
  // token model or provider, or its table has holes.
  bool Load();

  // Whether an answer-to-reset in the library's 18-byte form matches the
  // token type the library drives.
  bool MatchesTokenType(const _TSP_TOKEN_ID_INFO& id) const;

  // The tokens on the buses now; nothing when the scan failed.
  std::optional<std::vector<DeviceName>> ListTokens() const;

  uint32_t Initialize(TSP_HANDLE* token, const DeviceName& name) const;
  uint32_t Finalize(TSP_HANDLE token) const;
  uint32_t LockToken(TSP_HANDLE token) const;
  uint32_t UnlockToken(TSP_HANDLE token) const;
  uint32_t ChangeToPKIApp(TSP_HANDLE token) const;
  uint32_t GetProperty(TSP_HANDLE token, uint32_t id, uint8_t* data, uint32_t* size) const;
  uint32_t SetProperty(TSP_HANDLE token, uint32_t id, const uint8_t* data, uint32_t size) const;
  uint32_t OpenFile(TSP_HANDLE token, uint32_t index, _TSP_FILE_INFO* info) const;
  uint32_t VerifyPin(TSP_HANDLE token, uint32_t flags, const uint8_t* pin, uint32_t len) const;
  uint32_t InitPin(TSP_HANDLE token, const uint8_t* soPin, uint32_t soLen, const uint8_t* userPin,
                   uint32_t userLen) const;
  uint32_t DirectCmd(TSP_HANDLE token, const uint8_t* command, uint32_t commandLen, uint8_t* response,
                     uint32_t* responseLen) const;
  uint32_t ChangePin(TSP_HANDLE token, uint32_t flags, const uint8_t* oldPin, uint32_t oldLen, const uint8_t* newPin,
                     uint32_t newLen) const;
  uint32_t ReadBinary(TSP_HANDLE token, uint32_t offset, uint32_t len, uint8_t* data) const;
  uint32_t WriteBinary(TSP_HANDLE token, uint32_t offset, uint32_t len, const uint8_t* data) const;
  uint32_t GenRandom(TSP_HANDLE token, uint32_t len, uint8_t* data) const;
  uint32_t Sign(TSP_HANDLE token, uint32_t keyIndex, uint32_t mechanism, const uint8_t* data, uint32_t len,
                uint8_t* signature, uint32_t* signatureLen) const;
  uint32_t Decrypt(TSP_HANDLE token, uint32_t keyIndex, uint32_t mechanism, const uint8_t* data, uint32_t len,
                   uint8_t* plain, uint32_t* plainLen) const;
  uint32_t GenKeyPair(TSP_HANDLE token, _TSP_KEY_PAIR_INDEX pair, uint32_t modulusBits) const;
  uint32_t ReadKey(TSP_HANDLE token, uint32_t keyIndex, uint32_t keyType, _TSP_PUBLIC_KEY* key) const;
  // key: a _TSP_PUBLIC_KEY for kKeyPublic, a _TSP_RSA_PRIVATE_KEY for kKeyPrivate.
  uint32_t WriteKey(TSP_HANDLE token, uint32_t keyIndex, uint32_t keyType, const void* key) const;

 private:
  // The table entry of a slot, as the type of the library's declaration.
  template <typename Fn>
  Fn Entry(TSP_FUNCTION_SLOT slot) const {
    return reinterpret_cast<Fn>(m_table[slot]);
  }

  TSP_FUNCTION* m_table = nullptr;
  const _TSP_TOKEN_TYPE* m_tokenType = nullptr;
};

// Property identifiers of TSPGetProperty the module reads.
enum TspProperty : uint32_t {
  kPropSerialNumber = 2,
  kPropLabel = 3,
  kPropTokenId = 4,
  kPropManufacturer = 6,
  kPropPinInfo = 7,
  kPropModel = 12,
  kPropMechanisms = 13,
  kPropCosVersion = 17,
};

// Data-area indexes of TSPOpenFile.
enum TspFileIndex : uint32_t {
  kPublicArea = 2,
  kPrivateArea = 3,
};

// Key types of TSPReadKey and TSPWriteKey.
enum TspKeyType : uint32_t {
  kKeyPublic = 1,
  kKeyPrivate = 2,
};

// Mechanisms of TSPSign and TSPDecrypt: PKCS#1 v1.5 and raw RSA.
enum TspRsaMechanism : uint32_t {
  kRsaPkcs = 1,
  kRsaRaw = 3,
};

// The PIN a TSPVerifyPin or TSPChangePin call is about.
enum TspPinRef : uint32_t {
  kUserPin = 0,
  kSoPin = 1,
};

}  // namespace tkrvx
