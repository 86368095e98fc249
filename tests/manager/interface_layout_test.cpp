// SPDX-License-Identifier: Apache-2.0
// What tokradmin shares with a 32-bit module and with its settings file: the function list
// and the extension table, one pointer-wide entry each, and the 8-byte settings record.
#include <gtest/gtest.h>

#include <cstddef>

#include "app/manager_settings.h"
#include "layout_32.h"
#include "tkrvx_aux.h"

namespace {

// The positions tokradmin calls, at byte offset 4n on the 32-bit build; the version before
// them fills the first slot.
#define FUNCTION_AT(position, name) \
  { #name, offsetof(CK_FUNCTION_LIST, name), 4 * (position), (position) }

TEST(InterfaceLayout, FunctionListHasTheEntriesOfThe32BitBuild) {
  const Layout32 rows[] = {
      FUNCTION_AT(1, C_Initialize),
      FUNCTION_AT(5, C_GetSlotList),
      FUNCTION_AT(6, C_GetSlotInfo),
      FUNCTION_AT(7, C_GetTokenInfo),
      FUNCTION_AT(9, C_GetMechanismInfo),
      FUNCTION_AT(10, C_InitToken),
      FUNCTION_AT(11, C_InitPIN),
      FUNCTION_AT(12, C_SetPIN),
      FUNCTION_AT(13, C_OpenSession),
      FUNCTION_AT(14, C_CloseSession),
      FUNCTION_AT(15, C_CloseAllSessions),
      FUNCTION_AT(16, C_GetSessionInfo),
      FUNCTION_AT(19, C_Login),
      FUNCTION_AT(20, C_Logout),
      FUNCTION_AT(21, C_CreateObject),
      FUNCTION_AT(23, C_DestroyObject),
      FUNCTION_AT(25, C_GetAttributeValue),
      FUNCTION_AT(27, C_FindObjectsInit),
      FUNCTION_AT(28, C_FindObjects),
      FUNCTION_AT(29, C_FindObjectsFinal),
      FUNCTION_AT(68, C_WaitForSlotEvent),
  };
  for (const Layout32& row : rows) EXPECT_EQ(row.actual, OnThisBuild(row)) << row.what;
}

#undef FUNCTION_AT
#define AUX_AT(entry, name) \
  { #name, offsetof(AuxFunctionList, name), 4 * (entry), (entry) }

TEST(InterfaceLayout, ExtensionTableHasTheEntriesOfThe32BitBuild) {
  const Layout32 rows[] = {
      AUX_AT(4, SetTokenName),     AUX_AT(11, SetEventCallback),  AUX_AT(12, SetLoginTimeout),
      AUX_AT(13, GetLoginTimeout), AUX_AT(14, CheckLoginTimeout),
  };
  for (const Layout32& row : rows) EXPECT_EQ(row.actual, OnThisBuild(row)) << row.what;
}

#undef AUX_AT

TEST(InterfaceLayout, SettingsRecordIsEightBytes) {
  const Layout32 rows[] = {
      {"hideEmptySlots", offsetof(ManagerSettings, hideEmptySlots), 0, 0},
      {"languageId", offsetof(ManagerSettings, languageId), 4, 0},
      {"ManagerSettings", sizeof(ManagerSettings), kSettingsFileSize, 0},
  };
  for (const Layout32& row : rows) EXPECT_EQ(row.actual, OnThisBuild(row)) << row.what;
}

}  // namespace
