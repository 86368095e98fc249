// Opening a token, reading its identity, and telling a removed token from a
// failing one.
#include "token/token.h"

#include <cstdio>
#include <new>

namespace tkrvx {

namespace {

constexpr uint32_t kSerialSize = 8;
constexpr uint32_t kManufacturerSize = 32;
constexpr uint32_t kModelSize = 9;
constexpr uint32_t kCosVersionSize = 4;

std::string HexText(const uint8_t* bytes, size_t len) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < len; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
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
    token->m_handle = nullptr;
  }
  return token;
}

Token::~Token() {
  if (m_handle != nullptr) m_driver.Finalize(m_handle);
}

bool Token::ReadIdentity() {
  const CardSequence sequence(*this);
  if (!sequence.Held() || m_driver.ChangeToPKIApp(m_handle) != TR_OK) return false;

  _TSP_TOKEN_ID_INFO id{};
  uint32_t size = sizeof id;
  if (m_driver.GetProperty(m_handle, kPropTokenId, reinterpret_cast<uint8_t*>(&id), &size) != TR_OK ||
      size != sizeof id || !m_driver.MatchesTokenType(id)) {
    return false;
  }

  uint8_t serial[kSerialSize];
  size = sizeof serial;
  if (m_driver.GetProperty(m_handle, kPropSerialNumber, serial, &size) != TR_OK || size != sizeof serial) return false;
  m_serial = HexText(serial, sizeof serial);

  char manufacturer[kManufacturerSize];
  size = sizeof manufacturer;
  if (m_driver.GetProperty(m_handle, kPropManufacturer, reinterpret_cast<uint8_t*>(manufacturer), &size) != TR_OK ||
      size != sizeof manufacturer) {
    return false;
  }
  m_manufacturer.assign(manufacturer, sizeof manufacturer);

  char model[kModelSize];
  size = sizeof model;
  if (m_driver.GetProperty(m_handle, kPropModel, reinterpret_cast<uint8_t*>(model), &size) != TR_OK ||
      size != sizeof model) {
    return false;
  }
  m_model.assign(model, sizeof model);

  // Major and minor of the card operating system, twice: hardware, firmware.
  uint8_t version[kCosVersionSize];
  size = sizeof version;
  if (m_driver.GetProperty(m_handle, kPropCosVersion, version, &size) != TR_OK || size != sizeof version) return false;
  m_hardware = {version[0], version[1]};
  m_firmware = {version[2], version[3]};

  _TSP_FILE_INFO area{};
  if (m_driver.OpenFile(m_handle, kPublicArea, &area) != TR_OK) return false;
  m_publicSize = area.ulFileSize;
  if (m_driver.OpenFile(m_handle, kPrivateArea, &area) != TR_OK) return false;
  m_privateSize = area.ulFileSize;
  return true;
}

bool Token::Answers() const {
  uint8_t serial[kSerialSize];
  uint32_t size = sizeof serial;
  return m_driver.GetProperty(m_handle, kPropSerialNumber, serial, &size) == TR_OK;
}

CK_RV Token::Failure(uint32_t tspResult) const {
  if (tspResult == TR_TOKEN_NOT_PRESENT || !Answers()) return CKR_DEVICE_REMOVED;
  switch (tspResult) {
    case TR_PIN_INCORRECT: return CKR_PIN_INCORRECT;
    case TR_PIN_LOCKED: return CKR_PIN_LOCKED;
    case TR_HOST_MEMORY: return CKR_HOST_MEMORY;
    default: return CKR_DEVICE_ERROR;
  }
}

Token::CardSequence::CardSequence(const Token& token)
    : m_token(token), m_held(token.m_driver.LockToken(token.m_handle) == TR_OK) {}

Token::CardSequence::~CardSequence() {
  if (m_held) m_token.m_driver.UnlockToken(m_token.m_handle);
}

}  // namespace tkrvx
