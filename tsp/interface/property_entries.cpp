// SPDX-License-Identifier: Apache-2.0
// Token properties: fixed values of the token model and values read from the
// card. Only the label can be set.
#include <cstring>

#include "interface/entry_support.h"
#include "interface/token_identity.h"

namespace {

constexpr uint32_t kLabelProperty = 3;
constexpr uint32_t kLabelSize = 32;
constexpr uint32_t kMechanismListProperty = 13;

struct PropertyRule {
  uint32_t size;  // bytes written; for the mechanism list the most it can take
  bool logsTooSmallBuffer;
};

// Indexed by property id; a size of 0 marks an invalid id.
constexpr PropertyRule kProperties[] = {
    {0, false}, {4, false}, {8, false}, {32, true}, {130, false}, {17, true}, {32, true}, {8, true},  {4, true},
    {4, true},  {4, true},  {4, true},  {9, true},  {224, true},  {4, false}, {0, false}, {0, false}, {4, false},
};

const PropertyRule* RuleOf(uint32_t id) {
  if (id >= sizeof kProperties / sizeof kProperties[0] || kProperties[id].size == 0) return nullptr;
  return &kProperties[id];
}

constexpr char kManufacturer[] = "Halcyra Technologies Co., Ltd.  ";
static_assert(sizeof kManufacturer - 1 == 32);

void PutNumber(uint8_t* to, uint32_t value) { std::memcpy(to, &value, sizeof value); }

// Writes property id into pData (room for its size checked) and sets *pSize to
// the bytes written.
uint32_t ProduceProperty(CUSBTkr9k& token, uint32_t id, uint8_t* pData, uint32_t* pSize) {
  switch (id) {
    case 1: PutNumber(pData, 0x00008000); return TR_OK;
    case 2: {
      TKR9K_TRY(token.GetSerialNumber(pData, pSize), "GetSerialNumber failed! rv = 0x%x");
      return TR_OK;
    }
    case 3: return token.GetTokenLabel(pData);
    case 4: {
      _TSP_TOKEN_ID_INFO info{};
      const uint32_t rv = token.cmd_GetTokenID(&info);
      std::memcpy(pData, &info, sizeof info);
      return rv;
    }
    case 5:
      // The mask of the answer-to-reset itself, without the leading 00 of the stored form.
      std::memcpy(pData, tkr9k_identity::kAtrMask + 1, tkr9k_identity::kAtrPatternLength - 1);
      return TR_OK;
    case 6: std::memcpy(pData, kManufacturer, kLabelSize); return TR_OK;
    case 7: std::memcpy(pData, token.GetPinInfo(), sizeof(CUSBTkr9k::PinInfo)); return TR_OK;
    case 8:
    case 10: PutNumber(pData, 1000); return TR_OK;
    case 9:
    case 11: PutNumber(pData, 2); return TR_OK;
    case 12: std::memcpy(pData, tkr9k_identity::kModelName, sizeof tkr9k_identity::kModelName - 1); return TR_OK;
    case kMechanismListProperty: return token.GetAlgorithmList(pData, pSize);
    case 14: return token.GetOEMID(pData);
    case 17: return token.GetCOSVersion(pData);
    default: return TR_ARGUMENTS_BAD;
  }
}

}  // namespace

uint32_t TSPGetProperty(TSP_HANDLE hToken, uint32_t ulPropertyId, uint8_t* pData, uint32_t* pulDataSize) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  const PropertyRule* rule = RuleOf(ulPropertyId);
  TKR9K_CHECK(rule == nullptr, TR_ARGUMENTS_BAD, "Invalid Param.");
  if (pulDataSize == nullptr) return TR_ARGUMENTS_BAD;
  if (pData == nullptr) {
    *pulDataSize = rule->size;
    return TR_OK;
  }
  const uint32_t capacity = *pulDataSize;
  if (capacity < rule->size) {
    *pulDataSize = rule->size;
    // Some properties answer a short buffer without a log line.
    TKR9K_CHECK(rule->logsTooSmallBuffer, TR_BUFFER_TOO_SMALL, "Buffer for data is too small(pulDataSize=%d).",
                static_cast<int>(capacity));
    return TR_BUFFER_TOO_SMALL;
  }
  uint32_t size = rule->size;
  const uint32_t rv = ProduceProperty(*token, ulPropertyId, pData, &size);
  if (rv == TR_OK) *pulDataSize = size;
  return rv;
}

uint32_t TSPSetProperty(TSP_HANDLE hToken, uint32_t ulPropertyId, const uint8_t* pData, uint32_t ulDataSize) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  if (ulPropertyId != kLabelProperty || ulDataSize != kLabelSize || pData == nullptr) return TR_ARGUMENTS_BAD;
  return token->SetTokenLabel(pData);
}
