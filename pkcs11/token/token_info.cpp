// SPDX-License-Identifier: Apache-2.0
// The token information and mechanisms: what was read at opening, and the
// label and PIN state read from the card now.
#include <cstring>

#include "common/padded_text.h"
#include "object_mgr/object_manager.h"
#include "token/token.h"

namespace tkrvx {

namespace {

// The library's PIN information block: counters, then a flag word.
struct PinInfo {
  uint8_t soMax;
  uint8_t soLeft;
  uint8_t userMax;
  uint8_t userLeft;
  uint32_t flags;
};
static_assert(sizeof(PinInfo) == 8);

// The card's counters decide, not flags remembered by one process: another
// process may have entered wrong PINs, or unblocked the PIN.
CK_FLAGS PinFlags(uint8_t max, uint8_t left, CK_FLAGS countLow, CK_FLAGS finalTry, CK_FLAGS locked) {
  if (left == 0) return locked;
  CK_FLAGS flags = 0;
  if (left < max) flags |= countLow;
  if (left == 1) flags |= finalTry;
  return flags;
}

}  // namespace

CK_RV Token::GetInfo(const SessionCounts& sessions, CK_TOKEN_INFO& info) {
  char label[kLabelSize];
  PinInfo pins{};
  {
    const CardSequence sequence(*this);
    if (!sequence.Held()) return Failure(TR_LOCK_FAILED);
    uint32_t rv = ReadProperty(kPropLabel, label, sizeof label);
    if (rv == TR_OK) rv = ReadProperty(kPropPinInfo, &pins, sizeof pins);
    if (rv != TR_OK) return Failure(rv);
  }
  CK_ULONG freePublic = 0;
  CK_ULONG freePrivate = 0;
  bool writeProtected = false;
  if (const CK_RV rv = m_objects->Memory(freePublic, freePrivate, writeProtected); rv != CKR_OK) return rv;

  info = CK_TOKEN_INFO{};
  std::memcpy(info.label, label, sizeof info.label);
  PadText(info.manufacturerID, m_manufacturer);
  PadText(info.model, m_model);
  PadText(info.serialNumber, m_serial);
  info.flags =
      CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED |
      PinFlags(pins.userMax, pins.userLeft, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED) |
      PinFlags(pins.soMax, pins.soLeft, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED) |
      (writeProtected ? CKF_WRITE_PROTECTED : 0);
  info.ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
  info.ulSessionCount = sessions.all;
  info.ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
  info.ulRwSessionCount = sessions.readWrite;
  info.ulMaxPinLen = kMaxPinLen;
  info.ulMinPinLen = kMinPinLen;
  // The data areas are the token's object storage.
  info.ulTotalPublicMemory = m_publicSize;
  info.ulFreePublicMemory = freePublic;
  info.ulTotalPrivateMemory = m_privateSize;
  info.ulFreePrivateMemory = freePrivate;
  info.hardwareVersion = m_hardware;
  info.firmwareVersion = m_firmware;
  PadText(info.utcTime, "");
  return CKR_OK;
}

CK_RV Token::GetMechanismList(CK_MECHANISM_TYPE* list, CK_ULONG* count) const {
  if (count == nullptr) return CKR_ARGUMENTS_BAD;
  const CK_ULONG capacity = *count;
  *count = m_mechanisms.size();
  if (list == nullptr) return CKR_OK;
  if (capacity < m_mechanisms.size()) return CKR_BUFFER_TOO_SMALL;
  for (const auto& [type, info] : m_mechanisms) *list++ = type;
  return CKR_OK;
}

CK_RV Token::GetMechanismInfo(CK_MECHANISM_TYPE type, CK_MECHANISM_INFO& info) const {
  for (const auto& [known, knownInfo] : m_mechanisms) {
    if (known != type) continue;
    info = knownInfo;
    return CKR_OK;
  }
  return CKR_MECHANISM_INVALID;
}

}  // namespace tkrvx
