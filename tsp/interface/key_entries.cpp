// RSA and symmetric key entries.
#include "interface/entry_support.h"

uint32_t TSPGenKeyPair(TSP_HANDLE hToken, _TSP_KEY_PAIR_INDEX kprID, _TSP_PUBLIC_KEY* pBuffer1) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  if (pBuffer1 == nullptr) {
    TKR9K_LOG_ERROR("Invalid Param(pBuffer1).");
    return TR_ARGUMENTS_BAD;
  }
  const uint32_t rv = token->GenRSAKeyPair(kprID, pBuffer1);
  if (rv != TR_OK) TKR9K_LOG_ERROR("GenRSAKeyPair failed! rv = 0x%x", rv);
  return rv;
}

uint32_t TSPReadKey(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulKeyType, _TSP_PUBLIC_KEY* pKey) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  if (ulKeyIndex >= 10) {
    TKR9K_LOG_ERROR("Invalid Key Index(%d).", static_cast<int>(ulKeyIndex));
    return TR_ARGUMENTS_BAD;
  }
  if (ulKeyType != TSP_KEY_RSA_PUBLIC) {
    TKR9K_LOG_ERROR("Drumvex TSP only can read RSA public key!");
    return TR_ARGUMENTS_BAD;
  }
  if (pKey == nullptr) return TR_ARGUMENTS_BAD;
  const uint32_t rv = token->ReadRSAPubKey(ulKeyIndex, pKey);
  if (rv != TR_OK) TKR9K_LOG_ERROR("ReadRSAPubKey failed! rv = 0x%x", rv);
  return rv;
}

uint32_t TSPWriteKey(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulKeyType, const void* pKey) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  uint32_t rv = TR_OK;
  switch (ulKeyType) {
    case TSP_KEY_RSA_PUBLIC:
    case TSP_KEY_RSA_PRIVATE:
      rv = token->WriteRSAKey(ulKeyIndex, ulKeyType, pKey);
      break;
    case TSP_KEY_SSF33:
    case TSP_KEY_SCB2:
      rv = token->WriteNormalKey(ulKeyIndex, ulKeyType, static_cast<const uint8_t*>(pKey));
      break;
    default:
      TKR9K_LOG_ERROR("Invalid Param(ulKeyType = 0x%08X)", ulKeyType);
      return TR_ARGUMENTS_BAD;
  }
  if (rv != TR_OK) TKR9K_LOG_ERROR("WriteKey failed!");
  return rv;
}
