// RSA and symmetric key entries. The card operations behind them are not wired
// yet: after the handle and argument checks they answer TR_NOT_SUPPORTED.
#include "interface/entry_support.h"

uint32_t TSPGenKeyPair(TSP_HANDLE hToken, _TSP_KEY_PAIR_INDEX /*kprID*/, _TSP_PUBLIC_KEY* pBuffer1) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  if (pBuffer1 == nullptr) {
    TKR9K_LOG_ERROR("Invalid Param(pBuffer1).");
    return TR_ARGUMENTS_BAD;
  }
  return TR_NOT_SUPPORTED;
}

uint32_t TSPReadKey(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulKeyType, _TSP_PUBLIC_KEY* pKey) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  if (ulKeyIndex >= 10) {
    TKR9K_LOG_ERROR("Invalid Key Index(%d).", static_cast<int>(ulKeyIndex));
    return TR_ARGUMENTS_BAD;
  }
  if (ulKeyType != TSP_KEY_RSA_PUBLIC) {
    TKR9K_LOG_ERROR("Drumvex TSP only can read RSA public key!");
    return TR_ARGUMENTS_BAD;
  }
  if (pKey == nullptr) return TR_ARGUMENTS_BAD;
  return TR_NOT_SUPPORTED;
}

uint32_t TSPWriteKey(TSP_HANDLE hToken, uint32_t /*ulKeyIndex*/, uint32_t ulKeyType, const void* /*pKey*/) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  switch (ulKeyType) {
    case TSP_KEY_RSA_PUBLIC:
    case TSP_KEY_RSA_PRIVATE:
    case TSP_KEY_SSF33:
    case TSP_KEY_SCB2:
      return TR_NOT_SUPPORTED;
    default:
      TKR9K_LOG_ERROR("Invalid Param(ulKeyType = 0x%08X)", ulKeyType);
      return TR_ARGUMENTS_BAD;
  }
}
