// SPDX-License-Identifier: Apache-2.0
// PIN entries: user PIN (flag 0) and SO PIN (flag 1).
#include "interface/entry_support.h"

uint32_t TSPInitPin(TSP_HANDLE hToken, const uint8_t* pSOPin, uint32_t ulSOPinLen, const uint8_t* pUserPin,
                    uint32_t ulUserPinLen) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  // A zero length counts as a missing PIN even when the pointer is set. One check covers both
  // PINs, so the log line does not tell which of them was absent.
  TKR9K_CHECK(pSOPin == nullptr || ulSOPinLen == 0 || pUserPin == nullptr || ulUserPinLen == 0, TR_ARGUMENTS_BAD,
              "Invalid param!");
  const uint32_t rv = token->InitPin(pSOPin, ulSOPinLen, pUserPin, ulUserPinLen);
  // The token's own result code goes back to the caller unchanged, while the log line leaves it
  // out.
  TKR9K_CHECK(rv != TR_OK, rv, "InitPin failed!");
  return TR_OK;
}

uint32_t TSPChangePin(TSP_HANDLE hToken, uint32_t ulFlags, const uint8_t* pOldPin, uint32_t ulOldPinLen,
                      const uint8_t* pNewPin, uint32_t ulNewPinLen) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  // Flags 0, 1 and 2 go on to ChangePin, whereas TSPVerifyPin stops at 1, so the two range checks
  // are not interchangeable.
  TKR9K_CHECK(ulFlags > 2, TR_ARGUMENTS_BAD, "Invalid Param (ulFlags).");
  // The old and the new PIN are checked separately, so the log names the pair of arguments that
  // was refused.
  TKR9K_CHECK(pOldPin == nullptr || ulOldPinLen == 0, TR_ARGUMENTS_BAD, "Invalid Param(pOldPin/ulOldPinLen).");
  TKR9K_CHECK(pNewPin == nullptr || ulNewPinLen == 0, TR_ARGUMENTS_BAD, "Invalid Param(pNewPin/ulNewPinLen).");
  TKR9K_TRY(token->ChangePin(ulFlags, pOldPin, ulOldPinLen, pNewPin, ulNewPinLen), "ChangePin failed! rv = 0x%x");
  return TR_OK;
}

uint32_t TSPVerifyPin(TSP_HANDLE hToken, uint32_t ulFlags, const uint8_t* pPin, uint32_t ulPin) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  TKR9K_CHECK(ulFlags > 1, TR_ARGUMENTS_BAD, "Invalid Param(ulFlags).");
  TKR9K_CHECK(pPin == nullptr || ulPin == 0, TR_ARGUMENTS_BAD, "Invalid Param(pPin/ulPin).");
  TKR9K_TRY(token->VerifyPin(ulFlags, pPin, ulPin), "VerifyPin failed! rv = 0x%x");
  return TR_OK;
}
