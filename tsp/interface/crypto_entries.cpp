// Random numbers, ciphers, signing and decryption. The card operations behind
// them are not wired yet: after the handle and argument checks they answer
// TR_NOT_SUPPORTED.
#include "interface/entry_support.h"

uint32_t TSPGenRandom(TSP_HANDLE hToken, uint32_t* pulRandLen, uint8_t* pRandData) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  if (pulRandLen == nullptr || *pulRandLen == 0) {
    TKR9K_LOG_ERROR("Invalid Param(pulRandLen).");
    return TR_ARGUMENTS_BAD;
  }
  if (pRandData == nullptr) {
    TKR9K_LOG_ERROR("Invalid Param(pRandData).");
    return TR_ARGUMENTS_BAD;
  }
  return TR_NOT_SUPPORTED;
}

uint32_t TSPEncrypt(TSP_HANDLE hToken, uint32_t /*ulKeyIndex*/, uint32_t /*ulMechanism*/, const uint8_t* /*pData*/,
                    uint32_t /*ulDataLen*/, uint8_t* /*pEncData*/, uint32_t* /*pulEncDataLen*/) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  return TR_NOT_SUPPORTED;
}

uint32_t TSPDecrypt(TSP_HANDLE hToken, uint32_t /*ulKeyIndex*/, uint32_t /*ulMechanism*/, const uint8_t* pEncData,
                    uint32_t ulEncDataLen, uint8_t* pData, uint32_t* pulDataLen) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  if (pEncData == nullptr || ulEncDataLen == 0) {
    TKR9K_LOG_ERROR("Invalid Param(pEncData/ulEncDataLen).");
    return TR_ARGUMENTS_BAD;
  }
  if (pulDataLen == nullptr) return TR_ARGUMENTS_BAD;
  if (pData == nullptr) {
    *pulDataLen = ulEncDataLen;
    return TR_OK;
  }
  return TR_NOT_SUPPORTED;
}

uint32_t TSPSign(TSP_HANDLE hToken, uint32_t /*ulKeyIndex*/, uint32_t /*ulMechanism*/, const uint8_t* pData,
                 uint32_t ulDataLen, uint8_t* /*pSignature*/, uint32_t* /*pulSignatureLen*/) {
  if (FindToken(hToken) == nullptr) return TR_TOKEN_NOT_PRESENT;
  if (pData == nullptr || ulDataLen == 0) {
    TKR9K_LOG_ERROR("Invalid Param(pData/ulDataLen).");
    return TR_ARGUMENTS_BAD;
  }
  return TR_NOT_SUPPORTED;
}
