// Random numbers, ciphers, signing and decryption.
#include "interface/entry_support.h"

uint32_t TSPGenRandom(TSP_HANDLE hToken, uint32_t* pulRandLen, uint8_t* pRandData) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  if (pulRandLen == nullptr || *pulRandLen == 0) {
    TKR9K_LOG_ERROR("Invalid Param(pulRandLen).");
    return TR_ARGUMENTS_BAD;
  }
  if (pRandData == nullptr) {
    TKR9K_LOG_ERROR("Invalid Param(pRandData).");
    return TR_ARGUMENTS_BAD;
  }
  const uint32_t rv = token->GenRandom(pulRandLen, pRandData);
  if (rv != TR_OK) {
    TKR9K_LOG_ERROR("GenRandom failed! rv = 0x%x", rv);
    return TR_GEN_RANDOM_FAILED;
  }
  return TR_OK;
}

uint32_t TSPEncrypt(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* pData,
                    uint32_t ulDataLen, uint8_t* pEncData, uint32_t* pulEncDataLen) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  const uint32_t rv = token->Encrypt(ulKeyIndex, ulMechanism, pData, ulDataLen, pEncData, pulEncDataLen);
  if (rv != TR_OK) TKR9K_LOG_ERROR("Encrypt failed! rv = 0x%x", rv);
  return rv;
}

uint32_t TSPDecrypt(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* pEncData,
                    uint32_t ulEncDataLen, uint8_t* pData, uint32_t* pulDataLen) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  if (pEncData == nullptr || ulEncDataLen == 0) {
    TKR9K_LOG_ERROR("Invalid Param(pEncData/ulEncDataLen).");
    return TR_ARGUMENTS_BAD;
  }
  if (pulDataLen == nullptr) return TR_ARGUMENTS_BAD;
  if (pData == nullptr) {
    *pulDataLen = ulEncDataLen;
    return TR_OK;
  }
  const uint32_t rv = token->Decrypt(ulKeyIndex, ulMechanism, pEncData, ulEncDataLen, pData, pulDataLen);
  if (rv != TR_OK) TKR9K_LOG_ERROR("Decrypt failed! rv = 0x%x", rv);
  return rv;
}

uint32_t TSPSign(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* pData,
                 uint32_t ulDataLen, uint8_t* pSignature, uint32_t* pulSignatureLen) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  if (pData == nullptr || ulDataLen == 0) {
    TKR9K_LOG_ERROR("Invalid Param(pData/ulDataLen).");
    return TR_ARGUMENTS_BAD;
  }
  // The device operation takes the mechanism first.
  const uint32_t rv = token->Sign(ulMechanism, ulKeyIndex, pData, ulDataLen, pSignature, pulSignatureLen);
  if (rv != TR_OK) TKR9K_LOG_ERROR("Sign failed! rv = 0x%x", rv);
  return rv;
}
