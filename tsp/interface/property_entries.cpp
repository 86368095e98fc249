// Token properties. The card operations behind them are not wired yet: after
// the handle check they answer TR_NOT_SUPPORTED.
#include "interface/entry_support.h"

uint32_t TSPGetProperty(TSP_HANDLE hToken, uint32_t /*ulPropertyId*/, uint8_t* /*pData*/,
                        uint32_t* /*pulDataSize*/) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  return TR_NOT_SUPPORTED;
}

uint32_t TSPSetProperty(TSP_HANDLE hToken, uint32_t /*ulPropertyId*/, const uint8_t* /*pData*/,
                        uint32_t /*ulDataSize*/) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  return TR_NOT_SUPPORTED;
}
