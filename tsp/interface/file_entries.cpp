// SPDX-License-Identifier: Apache-2.0
// Application and data-file entries. The file entries report their own fixed
// failure codes, whatever the card operation said.
#include "interface/entry_support.h"

uint32_t TSPChangeToPKIApp(TSP_HANDLE hToken) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  TKR9K_TRY(token->ChangeToPKIApp(), "ChangeDir failed! rv = 0x%x");
  return TR_OK;
}

// Chooses the file that later TSPReadBinary and TSPWriteBinary calls on this handle work on, so it
// has to come before them.
uint32_t TSPOpenFile(TSP_HANDLE hToken, uint32_t ucFileIndex, _TSP_FILE_INFO* pInfo) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  const uint32_t rv = token->OpenFile(static_cast<uint8_t>(ucFileIndex), pInfo);
  TKR9K_CHECK(rv != TR_OK, TR_OPEN_FILE_FAILED, "OpenFile failed! rv = 0x%x", rv);
  return TR_OK;
}

uint32_t TSPReadBinary(TSP_HANDLE hToken, uint32_t ulOffset, uint32_t* pulLen, uint8_t* pData) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  // The device's code is dropped here, even from the message, whereas TSPOpenFile still logs it.
  TKR9K_CHECK(token->ReadBinary(ulOffset, pulLen, pData) != TR_OK, TR_READ_FILE_FAILED, "TSPReadBinary failed!");
  return TR_OK;
}

uint32_t TSPWriteBinary(TSP_HANDLE hToken, uint32_t ulOffset, uint32_t* pulLen, const uint8_t* pData) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  // The sequence held by token spans the whole call, so selecting the opened file again and the
  // write commands that follow stay together.
  TKR9K_CHECK(token->WriteBinary(ulOffset, pulLen, pData) != TR_OK, TR_WRITE_FILE_FAILED, "TSPWriteBinary failed!");
  return TR_OK;
}
