// SPDX-License-Identifier: Apache-2.0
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
  // Indices 0 to 9 pass and 10 is the first one refused, before the token is asked for anything.
  TKR9K_CHECK(ulKeyIndex >= 10, TR_ARGUMENTS_BAD, "Invalid Key Index(%d).", static_cast<int>(ulKeyIndex));
  // The result record has room for a modulus and an exponent alone, so the private and symmetric
  // key types are turned away here.
  TKR9K_CHECK(ulKeyType != TSP_KEY_RSA_PUBLIC, TR_ARGUMENTS_BAD, "Drumvex TSP only can read RSA public key!");
  if (pKey == nullptr) return TR_ARGUMENTS_BAD;
  TKR9K_TRY(token->ReadRSAPubKey(ulKeyIndex, pKey), "ReadRSAPubKey failed! rv = 0x%x");
  return TR_OK;
}

uint32_t TSPWriteKey(TSP_HANDLE hToken, uint32_t ulKeyIndex, uint32_t ulKeyType, const void* pKey) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  // The key type decides both the token method and how pKey is read. Types 1 and 2 hand the
  // untyped pointer to WriteRSAKey as it came, while 8 and 9 treat it as plain key bytes for
  // WriteNormalKey. A type in neither group, such as 3, ends the call before the token is touched.
  const bool rsa = ulKeyType == TSP_KEY_RSA_PUBLIC || ulKeyType == TSP_KEY_RSA_PRIVATE;
  const bool symmetric = ulKeyType == TSP_KEY_SSF33 || ulKeyType == TSP_KEY_SCB2;
  TKR9K_CHECK(!rsa && !symmetric, TR_ARGUMENTS_BAD, "Invalid Param(ulKeyType = 0x%08X)", ulKeyType);
  const uint32_t rv = rsa ? token->WriteRSAKey(ulKeyIndex, ulKeyType, pKey)
                          : token->WriteNormalKey(ulKeyIndex, ulKeyType, static_cast<const uint8_t*>(pKey));
  TKR9K_CHECK(rv != TR_OK, rv, "WriteKey failed!");
  return TR_OK;
}
