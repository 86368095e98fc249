// SPDX-License-Identifier: Apache-2.0
// Library-wide entries: function table and description, version, log root.
#include <cstring>

#include "interface/tkr9ktsp.h"
#include "interface/token_identity.h"
#include "support/msglog.h"

namespace {

// TSPGetLibInfo hands out the addresses of these objects, not copies, so they need static storage
// and must keep their place while the library is loaded.
TSP_FUNCTION g_functionTable[TSP_FUNCTION_COUNT];
_TSP_TOKEN_TYPE g_tokenType;
_TSP_LIB_INFO g_libInfo;

// The entries have different signatures, and the cast erases them. Whoever takes a pointer from
// the table must cast it back to the entry's own type before calling it.
template <typename Entry>
TSP_FUNCTION AsTableEntry(Entry entry) {
  return reinterpret_cast<TSP_FUNCTION>(entry);
}

void FillFunctionTable() {
  const TSP_FUNCTION entries[TSP_FUNCTION_COUNT] = {
      AsTableEntry(&TSPGetLibInfo),     AsTableEntry(&TSPInitialize),      AsTableEntry(&TSPFinalize),
      AsTableEntry(&TSPGetVersion),     AsTableEntry(&TSPInitRoot),        AsTableEntry(&TSPInitPin),
      AsTableEntry(&TSPChangePin),      AsTableEntry(&TSPVerifyPin),       AsTableEntry(&TSPGetProperty),
      AsTableEntry(&TSPSetProperty),    AsTableEntry(&TSPLockToken),       AsTableEntry(&TSPUnlockToken),
      AsTableEntry(&TSPResetStatus),    AsTableEntry(&TSPCreatePKIApp),    AsTableEntry(&TSPCreateFile),
      AsTableEntry(&TSPChangeToPKIApp), AsTableEntry(&TSPCreatePKIAppEnd), AsTableEntry(&TSPOpenFile),
      AsTableEntry(&TSPReadBinary),     AsTableEntry(&TSPWriteBinary),     AsTableEntry(&TSPGenRandom),
      AsTableEntry(&TSPEncrypt),        AsTableEntry(&TSPDecrypt),         AsTableEntry(&TSPSign),
      AsTableEntry(&TSPVerify),         AsTableEntry(&TSPGenKey),          AsTableEntry(&TSPGenKeyPair),
      AsTableEntry(&TSPReadKey),        AsTableEntry(&TSPWriteKey),        AsTableEntry(&TSPDirectCmd),
      AsTableEntry(&TSPExtraCmd),
  };
  std::memcpy(g_functionTable, entries, sizeof entries);
}

void FillDescriptions() {
  using namespace tkr9k_identity;
  std::memset(&g_tokenType, 0, sizeof g_tokenType);
  // The copy leaves out the terminating zero; the memset before it supplies one.
  std::memcpy(g_tokenType.szName, kModelName, sizeof kModelName - 1);
  g_tokenType.ulAtrLen = kAtrPatternLength;
  std::memcpy(g_tokenType.abAtr, kAtrPattern, kAtrPatternLength);
  std::memcpy(g_tokenType.abAtrMask, kAtrMask, kAtrPatternLength);

  std::memset(&g_libInfo, 0, sizeof g_libInfo);
  std::memcpy(g_libInfo.szDescription, kDescription, sizeof kDescription - 1);
  // The identifier is 16 raw bytes without a terminator, so it is copied at full size.
  std::memcpy(g_libInfo.abProviderId, kProviderId, sizeof kProviderId);
  g_libInfo.ulTokenTypeCount = 1;
  // Serves as an array of one element, matching the count above.
  g_libInfo.pTokenTypes = &g_tokenType;
}

}  // namespace

uint32_t TSPGetLibInfo(TSP_FUNCTION** ppFunctionList, _TSP_LIB_INFO** ppLibInfo) {
  if (ppFunctionList == nullptr || ppLibInfo == nullptr) return TR_ARGUMENTS_BAD;
  // Filled once: later calls must not rewrite tables other threads are reading.
  static const bool filled = (FillFunctionTable(), FillDescriptions(), true);
  static_cast<void>(filled);
  *ppFunctionList = g_functionTable;
  *ppLibInfo = &g_libInfo;
  return TR_OK;
}

uint32_t TSPGetVersion(uint32_t ulWhich, uint8_t* pVersion) {
  // Values 0 to 3 of ulWhich all get the same two bytes, major position first.
  if (ulWhich > 3 || pVersion == nullptr) return TR_ARGUMENTS_BAD;
  pVersion[0] = tkr9k_identity::kLibraryVersion[0];
  pVersion[1] = tkr9k_identity::kLibraryVersion[1];
  return TR_OK;
}

void TSPSetEnvRoot(const char* pszRoot) { get_msg_logger()->SetEnvRoot(pszRoot); }
