// PIN entries: user PIN (flag 0) and SO PIN (flag 1).
#include "interface/entry_support.h"

uint32_t TSPInitPin(TSP_HANDLE hToken, const uint8_t* pSOPin, uint32_t ulSOPinLen, const uint8_t* pUserPin,
                    uint32_t ulUserPinLen) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  if (pSOPin == nullptr || ulSOPinLen == 0 || pUserPin == nullptr || ulUserPinLen == 0) {
    TKR9K_LOG_ERROR("Invalid param!");
    return TR_ARGUMENTS_BAD;
  }
  const uint32_t rv = token->InitPin(pSOPin, ulSOPinLen, pUserPin, ulUserPinLen);
  if (rv != TR_OK) TKR9K_LOG_ERROR("InitPin failed!");
  return rv;
}

uint32_t TSPChangePin(TSP_HANDLE hToken, uint32_t ulFlags, const uint8_t* pOldPin, uint32_t ulOldPinLen,
                      const uint8_t* pNewPin, uint32_t ulNewPinLen) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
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
  const uint32_t rv = token->ChangePin(ulFlags, pOldPin, ulOldPinLen, pNewPin, ulNewPinLen);
  if (rv != TR_OK) TKR9K_LOG_ERROR("ChangePin failed! rv = 0x%x", rv);
  return rv;
}

uint32_t TSPVerifyPin(TSP_HANDLE hToken, uint32_t ulFlags, const uint8_t* pPin, uint32_t ulPin) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  if (ulFlags > 1) {
    TKR9K_LOG_ERROR("Invalid Param(ulFlags).");
    return TR_ARGUMENTS_BAD;
  }
  if (pPin == nullptr || ulPin == 0) {
    TKR9K_LOG_ERROR("Invalid Param(pPin/ulPin).");
    return TR_ARGUMENTS_BAD;
  }
  const uint32_t rv = token->VerifyPin(ulFlags, pPin, ulPin);
  if (rv != TR_OK) TKR9K_LOG_ERROR("VerifyPin failed! rv = 0x%x", rv);
  return rv;
}
