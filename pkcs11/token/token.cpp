// SPDX-License-Identifier: Apache-2.0
// Opening a token, reading its identity, and telling a removed token from a
// failing one.
#include "token/token.h"

#include <cstdio>

#include "crypto/mechanisms.h"
#include "object_mgr/object_manager.h"

namespace tkrvx {

namespace {

// Opens one token through the driver, reads once what it says of itself and keeps that. Open
// returns an object even on failure; only when driver and identity both succeed does it hold a
// handle and an object manager. The identity is read inside a CardSequence, which keeps the token
// locked for its scope. Failure turns driver results into PKCS #11 codes, asking the card again to
// see whether it is still there.
constexpr uint32_t kSerialSize = 8;
constexpr uint32_t kManufacturerSize = 32;
constexpr uint32_t kModelSize = 9;
constexpr uint32_t kCosVersionSize = 4;

std::string HexText(const uint8_t* bytes, size_t len) {
  // One character more than the digits, as each snprintf writes two digits and a terminator; the
  // last terminator is then popped. Bytes 0A and FF give 0AFF.
  std::string text(2 * len + 1, '\0');
  for (size_t i = 0; i < len; ++i) std::snprintf(&text[2 * i], 3, "%02X", bytes[i]);
  text.pop_back();
  return text;
}

}  // namespace

std::unique_ptr<Token> Token::Open(const TspDriver& driver, const DeviceName& name) {
  std::unique_ptr<Token> token(new Token(driver, name));
  TSP_HANDLE handle = nullptr;
  if (driver.Initialize(&handle, name) != TR_OK) return token;
  token->m_handle = handle;
  if (!token->ReadIdentity()) {
    driver.Finalize(handle);
    // Cleared so that the destructor does not finalize the handle again.
    token->m_handle = nullptr;
    return token;
  }
  token->m_objects = std::make_unique<ObjectManager>(*token, token->m_publicSize, token->m_privateSize);
  return token;
}

Token::Token(const TspDriver& driver, const DeviceName& name) : m_driver(driver), m_name(name) {}

Token::~Token() {
  if (m_handle == nullptr) return;
  EndLogin();
  m_driver.Finalize(m_handle);
}

uint32_t Token::ReadProperty(uint32_t id, void* data, uint32_t size) const {
  uint32_t got = size;
  const uint32_t rv = m_driver.GetProperty(m_handle, id, static_cast<uint8_t*>(data), &got);
  if (rv != TR_OK) return rv;
  // An answer of another length counts as a failure, since a short one would leave part of the
  // buffer without card data.
  return got == size ? TR_OK : TR_DEVICE_ERROR;
}

bool Token::ReadIdentity() {
  const CardSequence sequence(*this);
  if (!sequence.Held() || m_driver.ChangeToPKIApp(m_handle) != TR_OK) return false;

  _TSP_TOKEN_ID_INFO id{};
  if (ReadProperty(kPropTokenId, &id, sizeof id) != TR_OK || !m_driver.MatchesTokenType(id)) return false;

  uint8_t serial[kSerialSize];
  char manufacturer[kManufacturerSize];
  char model[kModelSize];
  // Major and minor of the card operating system, twice: hardware, firmware.
  uint8_t version[kCosVersionSize];
  if (ReadProperty(kPropSerialNumber, serial, sizeof serial) != TR_OK ||
      ReadProperty(kPropManufacturer, manufacturer, sizeof manufacturer) != TR_OK ||
      ReadProperty(kPropModel, model, sizeof model) != TR_OK ||
      ReadProperty(kPropCosVersion, version, sizeof version) != TR_OK) {
    return false;
  }
  m_serial = HexText(serial, sizeof serial);
  // Copied by length, so a full field without a terminator is not overrun, and any padding stays
  // in the string.
  m_manufacturer.assign(manufacturer, sizeof manufacturer);
  m_model.assign(model, sizeof model);
  m_hardware = {version[0], version[1]};
  m_firmware = {version[2], version[3]};

  _TSP_FILE_INFO area{};
  if (m_driver.OpenFile(m_handle, kPublicArea, &area) != TR_OK) return false;
  m_publicSize = area.ulFileSize;
  if (m_driver.OpenFile(m_handle, kPrivateArea, &area) != TR_OK) return false;
  m_privateSize = area.ulFileSize;
  return ReadMechanisms();
}

bool Token::ReadMechanisms() {
  // Entries of four 32-bit numbers: type, minimum and maximum key size, flags.
  constexpr uint32_t kEntrySize = 16;
  constexpr uint32_t kMaxEntries = 14;
  uint32_t list[kMaxEntries * 4];
  uint32_t size = sizeof list;
  // Not read through ReadProperty, because the length varies: 48 bytes are three entries, 40 are
  // refused, and the 224-byte list holds at most 14.
  if (m_driver.GetProperty(m_handle, kPropMechanisms, reinterpret_cast<uint8_t*>(list), &size) != TR_OK ||
      size > sizeof list || size % kEntrySize != 0) {
    return false;
  }
  MechanismList card;
  for (uint32_t i = 0; i < size / kEntrySize; ++i) {
    const uint32_t* entry = list + 4 * i;
    card.emplace_back(entry[0], CK_MECHANISM_INFO{entry[1], entry[2], entry[3]});
  }
  m_mechanisms = OfferedMechanisms(card);
  return true;
}

KeySource& Token::Keys() { return *m_objects; }

bool Token::Answers() const {
  uint8_t serial[kSerialSize];
  return ReadProperty(kPropSerialNumber, serial, sizeof serial) == TR_OK;
}

// Meant for failed calls: TR_OK would end as CKR_DEVICE_ERROR. The probe runs before the code is
// mapped, so TR_PIN_INCORRECT gives CKR_PIN_INCORRECT only while the token still answers, and
// CKR_DEVICE_REMOVED once it does not.
CK_RV Token::Failure(uint32_t tspResult) const {
  if (tspResult == TR_TOKEN_NOT_PRESENT || !Answers()) return CKR_DEVICE_REMOVED;
  switch (tspResult) {
    case TR_PIN_INCORRECT: return CKR_PIN_INCORRECT;
    case TR_PIN_LOCKED: return CKR_PIN_LOCKED;
    case TR_HOST_MEMORY: return CKR_HOST_MEMORY;
    default: return CKR_DEVICE_ERROR;
  }
}

// A lock that fails is only noted in m_held, so users must ask Held before they go on.
Token::CardSequence::CardSequence(const Token& token)
    : m_token(token), m_held(token.m_driver.LockToken(token.m_handle) == TR_OK) {}

Token::CardSequence::~CardSequence() {
  if (m_held) m_token.m_driver.UnlockToken(m_token.m_handle);
}

}  // namespace tkrvx
