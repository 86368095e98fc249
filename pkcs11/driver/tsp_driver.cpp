// SPDX-License-Identifier: Apache-2.0
// Loading the token library's function table and calling through it.
#include "driver/tsp_driver.h"

#include <algorithm>
#include <cstring>

#include "interface/token_identity.h"

namespace tkrvx {

// Asks the token library for its function table and self-description, checks both, and from then
// on forwards each token operation through one table entry. Load has to succeed before anything
// except ListTokens is called: m_table and m_tokenType are null until its last check has passed,
// and the methods use them unchecked. Load and ListTokens call the library's exported functions
// directly. The forwarding methods add no state or locking of their own and return the library's
// code unchanged.
bool TspDriver::Load() {
  TSP_FUNCTION* table = nullptr;
  _TSP_LIB_INFO* info = nullptr;
  if (TSPGetLibInfo(&table, &info) != TR_OK || table == nullptr || info == nullptr) return false;
  // Compares the whole field, any padding included, so the expected identifier has to fill it byte
  // for byte.
  if (std::memcmp(info->abProviderId, tkr9k_identity::kProviderId, sizeof info->abProviderId) != 0) return false;
  if (info->ulTokenTypeCount < 1 || info->pTokenTypes == nullptr) return false;
  const _TSP_TOKEN_TYPE& type = info->pTokenTypes[0];
  // The bound lets a name that fills the field without a terminator compare without reading past
  // it. Only the first token type is considered.
  if (std::strncmp(type.szName, tkr9k_identity::kModelName, sizeof type.szName) != 0) return false;
  // MatchesTokenType loops up to this length. With zero it would compare no bytes and accept an
  // identifier that is empty too.
  if (type.ulAtrLen == 0 || type.ulAtrLen > TSP_ATR_AREA_SIZE) return false;
  // Entry casts and returns a slot without a null check, so one empty slot would become a call
  // through a null pointer later on.
  if (std::any_of(table, table + TSP_FUNCTION_COUNT, [](TSP_FUNCTION entry) { return entry == nullptr; })) {
    return false;
  }
  // Both members point into the library's own data, nothing is copied: the driver can be used only
  // as long as that data stays in place.
  m_table = table;
  m_tokenType = &type;
  return true;
}

bool TspDriver::MatchesTokenType(const _TSP_TOKEN_ID_INFO& id) const {
  // Equal lengths come first, so that the loop compares every byte that was reported.
  if (id.ucFirstLen != m_tokenType->ulAtrLen) return false;
  for (uint32_t i = 0; i < m_tokenType->ulAtrLen; ++i) {
    const uint8_t mask = m_tokenType->abAtrMask[i];
    // Only bits set in the mask count: with mask 0xF0, 0x3B and 0x35 both give 0x30 and match,
    // while mask 0x00 ignores the byte.
    if ((id.abFirst[i] & mask) != (m_tokenType->abAtr[i] & mask)) return false;
  }
  return true;
}

std::optional<std::vector<DeviceName>> TspDriver::ListTokens() const {
  // Tokens may arrive between the two calls: ask again until the list fits,
  // a few times; a bus that never holds still counts as a failed scan.
  constexpr int kTries = 8;
  std::vector<DeviceName> names;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    uint32_t count = 0;
    // The null buffer makes this a size query; count is then the number of names to make room for.
    if (TSPListTokens(nullptr, &count) != TR_OK) return std::nullopt;
    // No tokens is a successful scan with an empty list, unlike nullopt. Returning here also keeps
    // front() below from being called on an empty vector.
    if (count == 0) return names;
    names.resize(count);
    // The arrays lie back to back in the vector, so the library can fill them as one buffer. count
    // goes in as the room available and comes back as the number found.
    const uint32_t rv = TSPListTokens(names.front().data(), &count);
    if (rv == TR_BUFFER_TOO_SMALL) continue;
    if (rv != TR_OK) return std::nullopt;
    // Tokens may also have left in between: room for 3 and a count of 2 gives 2 names. The minimum
    // keeps a larger count from adding zero-filled names.
    names.resize(std::min<size_t>(count, names.size()));
    return names;
  }
  return std::nullopt;
}

// The length passed is the full size of the padded array, not that of the text in it.
uint32_t TspDriver::Initialize(TSP_HANDLE* token, const DeviceName& name) const {
  return Entry<decltype(&TSPInitialize)>(TSP_SLOT_INITIALIZE)(token, 0, name.data(),
                                                              static_cast<uint32_t>(name.size()));
}

// The declaration lends only its type here, and the cast is unchecked: slot and declaration must
// name the same function, here and in each method below.
uint32_t TspDriver::Finalize(TSP_HANDLE token) const { return Entry<decltype(&TSPFinalize)>(TSP_SLOT_FINALIZE)(token); }

uint32_t TspDriver::LockToken(TSP_HANDLE token) const {
  return Entry<decltype(&TSPLockToken)>(TSP_SLOT_LOCK_TOKEN)(token);
}

uint32_t TspDriver::UnlockToken(TSP_HANDLE token) const {
  return Entry<decltype(&TSPUnlockToken)>(TSP_SLOT_UNLOCK_TOKEN)(token);
}

uint32_t TspDriver::ChangeToPKIApp(TSP_HANDLE token) const {
  return Entry<decltype(&TSPChangeToPKIApp)>(TSP_SLOT_CHANGE_TO_PKI_APP)(token);
}

uint32_t TspDriver::GetProperty(TSP_HANDLE token, uint32_t id, uint8_t* data, uint32_t* size) const {
  return Entry<decltype(&TSPGetProperty)>(TSP_SLOT_GET_PROPERTY)(token, id, data, size);
}

uint32_t TspDriver::SetProperty(TSP_HANDLE token, uint32_t id, const uint8_t* data, uint32_t size) const {
  return Entry<decltype(&TSPSetProperty)>(TSP_SLOT_SET_PROPERTY)(token, id, data, size);
}

uint32_t TspDriver::OpenFile(TSP_HANDLE token, uint32_t index, _TSP_FILE_INFO* info) const {
  return Entry<decltype(&TSPOpenFile)>(TSP_SLOT_OPEN_FILE)(token, index, info);
}

uint32_t TspDriver::VerifyPin(TSP_HANDLE token, uint32_t flags, const uint8_t* pin, uint32_t len) const {
  return Entry<decltype(&TSPVerifyPin)>(TSP_SLOT_VERIFY_PIN)(token, flags, pin, len);
}

uint32_t TspDriver::InitPin(TSP_HANDLE token, const uint8_t* soPin, uint32_t soLen, const uint8_t* userPin,
                            uint32_t userLen) const {
  return Entry<decltype(&TSPInitPin)>(TSP_SLOT_INIT_PIN)(token, soPin, soLen, userPin, userLen);
}

uint32_t TspDriver::DirectCmd(TSP_HANDLE token, const uint8_t* command, uint32_t commandLen, uint8_t* response,
                              uint32_t* responseLen) const {
  return Entry<decltype(&TSPDirectCmd)>(TSP_SLOT_DIRECT_CMD)(token, command, commandLen, response, responseLen);
}

uint32_t TspDriver::ChangePin(TSP_HANDLE token, uint32_t flags, const uint8_t* oldPin, uint32_t oldLen,
                              const uint8_t* newPin, uint32_t newLen) const {
  return Entry<decltype(&TSPChangePin)>(TSP_SLOT_CHANGE_PIN)(token, flags, oldPin, oldLen, newPin, newLen);
}

// The library takes the length by pointer. It gets the address of this method's own copy, so the
// caller's value is never changed; WriteBinary and GenRandom do the same.
uint32_t TspDriver::ReadBinary(TSP_HANDLE token, uint32_t offset, uint32_t len, uint8_t* data) const {
  return Entry<decltype(&TSPReadBinary)>(TSP_SLOT_READ_BINARY)(token, offset, &len, data);
}

uint32_t TspDriver::WriteBinary(TSP_HANDLE token, uint32_t offset, uint32_t len, const uint8_t* data) const {
  return Entry<decltype(&TSPWriteBinary)>(TSP_SLOT_WRITE_BINARY)(token, offset, &len, data);
}

uint32_t TspDriver::GenRandom(TSP_HANDLE token, uint32_t len, uint8_t* data) const {
  return Entry<decltype(&TSPGenRandom)>(TSP_SLOT_GEN_RANDOM)(token, &len, data);
}

uint32_t TspDriver::Sign(TSP_HANDLE token, uint32_t keyIndex, uint32_t mechanism, const uint8_t* data, uint32_t len,
                         uint8_t* signature, uint32_t* signatureLen) const {
  return Entry<decltype(&TSPSign)>(TSP_SLOT_SIGN)(token, keyIndex, mechanism, data, len, signature, signatureLen);
}

uint32_t TspDriver::Decrypt(TSP_HANDLE token, uint32_t keyIndex, uint32_t mechanism, const uint8_t* data, uint32_t len,
                            uint8_t* plain, uint32_t* plainLen) const {
  return Entry<decltype(&TSPDecrypt)>(TSP_SLOT_DECRYPT)(token, keyIndex, mechanism, data, len, plain, plainLen);
}

uint32_t TspDriver::GenKeyPair(TSP_HANDLE token, _TSP_KEY_PAIR_INDEX pair, uint32_t modulusBits) const {
  // Only the size goes in; callers read the public key back with ReadKey.
  _TSP_PUBLIC_KEY size{};
  // The other fields stay zero from the initialiser, and whatever the call may write into this
  // local is dropped on return.
  size.ulModulusLen = modulusBits;
  return Entry<decltype(&TSPGenKeyPair)>(TSP_SLOT_GEN_KEY_PAIR)(token, pair, &size);
}

uint32_t TspDriver::ReadKey(TSP_HANDLE token, uint32_t keyIndex, uint32_t keyType, _TSP_PUBLIC_KEY* key) const {
  return Entry<decltype(&TSPReadKey)>(TSP_SLOT_READ_KEY)(token, keyIndex, keyType, key);
}

uint32_t TspDriver::WriteKey(TSP_HANDLE token, uint32_t keyIndex, uint32_t keyType, const void* key) const {
  return Entry<decltype(&TSPWriteKey)>(TSP_SLOT_WRITE_KEY)(token, keyIndex, keyType, key);
}

}  // namespace tkrvx
