// PIN entries. The card operations behind them are not wired yet: after the
// handle and argument checks they answer TR_NOT_SUPPORTED.
#include "interface/entry_support.h"

uint32_t TSPInitPin(TSP_HANDLE hToken, const uint8_t* pSOPin, uint32_t ulSOPinLen, const uint8_t* pUserPin,
                    uint32_t ulUserPinLen) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  if (pSOPin == nullptr || ulSOPinLen == 0 || pUserPin == nullptr || ulUserPinLen == 0) {
    TKR9K_LOG_ERROR("Invalid param!");
    return TR_ARGUMENTS_BAD;
  }
  return TR_NOT_SUPPORTED;
}

uint32_t TSPChangePin(TSP_HANDLE hToken, uint32_t ulFlags, const uint8_t* pOldPin, uint32_t ulOldPinLen,
                      const uint8_t* pNewPin, uint32_t ulNewPinLen) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  if (ulFlags > 2) {
    TKR9K_LOG_ERROR("Invalid Param (ulFlags).");
    return TR_ARGUMENTS_BAD;
  }
  if (pOldPin == nullptr || ulOldPinLen == 0) {
    TKR9K_LOG_ERROR("Invalid Param(pOldPin/ulOldPinLen).");
    return TR_ARGUMENTS_BAD;
  }
  if (pNewPin == nullptr || ulNewPinLen == 0) {
    TKR9K_LOG_ERROR("Invalid Param(pNewPin/ulNewPinLen).");
    return TR_ARGUMENTS_BAD;
  }
  return TR_NOT_SUPPORTED;
}

uint32_t TSPVerifyPin(TSP_HANDLE hToken, uint32_t ulFlags, const uint8_t* pPin, uint32_t ulPin) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  if (ulFlags > 1) {
    TKR9K_LOG_ERROR("Invalid Param(ulFlags).");
    return TR_ARGUMENTS_BAD;
  }
  if (pPin == nullptr || ulPin == 0) {
    TKR9K_LOG_ERROR("Invalid Param(pPin/ulPin).");
    return TR_ARGUMENTS_BAD;
  }
  return TR_NOT_SUPPORTED;
}
