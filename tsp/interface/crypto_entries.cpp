// SPDX-License-Identifier: Apache-2.0
// Random numbers, ciphers, signing and decryption.
#include "interface/entry_support.h"

uint32_t TSPGenRandom(TSP_HANDLE hToken, uint32_t* pulRandLen, uint8_t* pRandData) {
  // The lookup also takes the card sequence, held until this entry returns. CEntryToken then drops
  // the sequence before its use of the handle, so the device still exists while its locks are
  // released.
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  TKR9K_CHECK(pulRandLen == nullptr || *pulRandLen == 0, TR_ARGUMENTS_BAD, "Invalid Param(pulRandLen).");
  TKR9K_CHECK(pRandData == nullptr, TR_ARGUMENTS_BAD, "Invalid Param(pRandData).");
  const uint32_t rv = token->GenRandom(pulRandLen, pRandData);
  // Every device failure becomes one fixed code; the device's own code appears only in the
  // message.
  TKR9K_CHECK(rv != TR_OK, TR_GEN_RANDOM_FAILED, "GenRandom failed! rv = 0x%x", rv);
  return TR_OK;
}

uint32_t TSPEncrypt(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* pData,
                    uint32_t ulDataLen, uint8_t* pEncData, uint32_t* pulEncDataLen) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  // A null pEncData is not answered here as a size query, unlike pData in TSPDecrypt; it goes on
  // to the device's Encrypt.
  TKR9K_TRY(token->Encrypt(ulKeyIndex, ulMechanism, pData, ulDataLen, pEncData, pulEncDataLen),
            "Encrypt failed! rv = 0x%x");
  return TR_OK;
}

uint32_t TSPDecrypt(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* pEncData,
                    uint32_t ulEncDataLen, uint8_t* pData, uint32_t* pulDataLen) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  TKR9K_CHECK(pEncData == nullptr || ulEncDataLen == 0, TR_ARGUMENTS_BAD, "Invalid Param(pEncData/ulEncDataLen).");
  if (pulDataLen == nullptr) return TR_ARGUMENTS_BAD;
  // A null output buffer asks for the size. The answer is the input length, so 128 bytes in report
  // 128, and nothing is decrypted.
  if (pData == nullptr) {
    *pulDataLen = ulEncDataLen;
    return TR_OK;
  }
  TKR9K_TRY(token->Decrypt(ulKeyIndex, ulMechanism, pEncData, ulEncDataLen, pData, pulDataLen),
            "Decrypt failed! rv = 0x%x");
  return TR_OK;
}

uint32_t TSPSign(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* pData, uint32_t ulDataLen,
                 uint8_t* pSignature, uint32_t* pulSignatureLen) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  TKR9K_CHECK(pData == nullptr || ulDataLen == 0, TR_ARGUMENTS_BAD, "Invalid Param(pData/ulDataLen).");
  // The device operation takes the mechanism first.
  TKR9K_TRY(token->Sign(ulMechanism, ulKeyIndex, pData, ulDataLen, pSignature, pulSignatureLen),
            "Sign failed! rv = 0x%x");
  return TR_OK;
}
