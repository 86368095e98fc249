// Application and data-file entries. The card operations behind them are not
// wired yet: after the handle check they answer TR_NOT_SUPPORTED.
#include "interface/entry_support.h"

uint32_t TSPChangeToPKIApp(TSP_HANDLE hToken) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  return TR_NOT_SUPPORTED;
}

uint32_t TSPOpenFile(TSP_HANDLE hToken, uint32_t /*ucFileIndex*/, _TSP_FILE_INFO* /*pInfo*/) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  return TR_NOT_SUPPORTED;
}

uint32_t TSPReadBinary(TSP_HANDLE hToken, uint32_t /*ulOffset*/, uint32_t* /*pulLen*/, uint8_t* /*pData*/) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  return TR_NOT_SUPPORTED;
}

uint32_t TSPWriteBinary(TSP_HANDLE hToken, uint32_t /*ulOffset*/, uint32_t* /*pulLen*/, const uint8_t* /*pData*/) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  return TR_NOT_SUPPORTED;
}
