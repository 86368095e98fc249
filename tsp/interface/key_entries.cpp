// RSA and symmetric key entries.
#include "interface/entry_support.h"

uint32_t TSPGenKeyPair(TSP_HANDLE hToken, _TSP_KEY_PAIR_INDEX kprID, _TSP_PUBLIC_KEY* pBuffer1) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  TKR9K_CHECK(pBuffer1 == nullptr, TR_ARGUMENTS_BAD, "Invalid Param(pBuffer1).");
  TKR9K_TRY(token->GenRSAKeyPair(kprID, pBuffer1), "GenRSAKeyPair failed! rv = 0x%x");
  return TR_OK;
}

uint32_t TSPReadKey(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulKeyType, _TSP_PUBLIC_KEY* pKey) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  TKR9K_CHECK(ulKeyIndex >= 10, TR_ARGUMENTS_BAD, "Invalid Key Index(%d).", static_cast<int>(ulKeyIndex));
  TKR9K_CHECK(ulKeyType != TSP_KEY_RSA_PUBLIC, TR_ARGUMENTS_BAD, "Drumvex TSP only can read RSA public key!");
  if (pKey == nullptr) return TR_ARGUMENTS_BAD;
  TKR9K_TRY(token->ReadRSAPubKey(ulKeyIndex, pKey), "ReadRSAPubKey failed! rv = 0x%x");
  return TR_OK;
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
