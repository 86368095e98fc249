// SPDX-License-Identifier: Apache-2.0
// Opening and closing tokens, locking, raw commands, and the entries that are
// kept only for their place in the function table.
#include <new>
#include <optional>

#include "interface/entry_support.h"

uint32_t TSPInitialize(TSP_HANDLE* phToken, uint32_t /*ulReserved*/, const uint8_t* pbDevName, uint32_t ulDevNameLen) {
  if (pbDevName == nullptr || phToken == nullptr) return TR_ARGUMENTS_BAD;
  CUSBTkr9k* token = new (std::nothrow) CUSBTkr9k;
  if (token == nullptr) return TR_HOST_MEMORY;
  const uint32_t rv = token->OpenDevice(pbDevName, ulDevNameLen);
  if (rv != TR_OK) {
    token->CloseDevice();
    delete token;
    return rv;
  }
  if (!TokenHandles().Insert(token)) {
    token->CloseDevice();
    delete token;
    return TR_HOST_MEMORY;
  }
  *phToken = token;
  return TR_OK;
}

uint32_t TSPListTokens(uint8_t* pNames, uint32_t* pulCount) {
  if (pulCount == nullptr) return TR_ARGUMENTS_BAD;
  return ListTokenDeviceNames(pNames, pulCount);
}

uint32_t TSPFinalize(TSP_HANDLE hToken) {
  // Removal comes first so that later lookups of this handle fail. A second TSPFinalize on it
  // finds nothing and returns before the delete.
  const std::optional<CTokenHandleTable::CRemoval> removal = TokenHandles().Remove(hToken);
  if (!removal) return TR_TOKEN_NOT_PRESENT;
  CUSBTkr9k* token = removal->device();
  // A lock the caller still holds through this handle could keep a call under
  // way waiting for ever; the caller can no longer give it up itself.
  token->ReleaseCardLock();
  // Calls that found the device before its removal may still be using it; closing or deleting it
  // earlier would pull it from under them.
  removal->WaitForCalls();
  token->CloseDevice();
  delete token;
  return TR_OK;
}

uint32_t TSPLockToken(TSP_HANDLE hToken) {
  const CEntryToken token(hToken, CEntryToken::kLookupOnly);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  const uint32_t rv = token->LockCard();
  // The precise cause goes to the log, while the caller gets TR_LOCK_FAILED for any failure.
  TKR9K_CHECK(rv != TR_OK, TR_LOCK_FAILED, "LockCard failed(rv = 0x%08X)!", rv);
  return TR_OK;
}

uint32_t TSPUnlockToken(TSP_HANDLE hToken) {
  const CEntryToken token(hToken, CEntryToken::kLookupOnly);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  token->UnLockCard();
  return TR_OK;
}

uint32_t TSPDirectCmd(TSP_HANDLE hToken, const uint8_t* pCommand, uint32_t ulCommandLen, uint8_t* pResponse,
                      uint32_t* pulResponseLen) {
  const CEntryToken token(hToken);
  if (!token) return TR_TOKEN_NOT_PRESENT;
  if (pulResponseLen == nullptr) return TR_ARGUMENTS_BAD;
  // A null response buffer is a size query: it reports 258 and sends nothing, whatever the command
  // arguments are.
  if (pResponse == nullptr) {
    *pulResponseLen = TSP_DIRECT_RESPONSE_MAX;
    return TR_OK;
  }
  if (pCommand == nullptr && ulCommandLen != 0) return TR_ARGUMENTS_BAD;
  return token->TransmitAPDU(pCommand, ulCommandLen, pResponse, pulResponseLen);
}

uint32_t TSPExtraCmd(TSP_HANDLE hToken) {
  if (!CEntryToken(hToken, CEntryToken::kLookupOnly)) return TR_TOKEN_NOT_PRESENT;
  TKR9K_LOG_ERROR("Not support!");
  return TR_ARGUMENTS_BAD;
}

uint32_t TSPInitRoot(TSP_HANDLE) { return TR_NOT_SUPPORTED; }
uint32_t TSPResetStatus(TSP_HANDLE) { return TR_NOT_SUPPORTED; }
uint32_t TSPCreatePKIApp(TSP_HANDLE) { return TR_NOT_SUPPORTED; }
uint32_t TSPCreateFile(TSP_HANDLE) { return TR_NOT_SUPPORTED; }
uint32_t TSPCreatePKIAppEnd(TSP_HANDLE) { return TR_NOT_SUPPORTED; }
uint32_t TSPVerify(TSP_HANDLE) { return TR_NOT_SUPPORTED; }
uint32_t TSPGenKey(TSP_HANDLE) { return TR_NOT_SUPPORTED; }
