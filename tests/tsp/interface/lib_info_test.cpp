// SPDX-License-Identifier: Apache-2.0
// Library description, function table and record layout seen by the module.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "interface/tkr9ktsp.h"

static_assert(sizeof(_TSP_TOKEN_TYPE) == 260 + 4 + 64 + 64);
static_assert(offsetof(_TSP_LIB_INFO, abProviderId) == 260);
static_assert(offsetof(_TSP_LIB_INFO, ulTokenTypeCount) == 276);
static_assert(offsetof(_TSP_LIB_INFO, pTokenTypes) == 280);
static_assert(sizeof(_TSP_TOKEN_ID_INFO) == 130);
static_assert(offsetof(_TSP_TOKEN_ID_INFO, ucSecondLen) == 65);
static_assert(offsetof(_TSP_PUBLIC_KEY, pModulus) == 8);
static_assert(offsetof(_TSP_RSA_PRIVATE_KEY, apComponent) == 32);
static_assert(sizeof(_TSP_KEY_PAIR_INDEX) == 2);
static_assert(sizeof(TSP_HANDLE) == sizeof(void*));

namespace {

template <typename Entry>
TSP_FUNCTION Fn(Entry entry) {
  return reinterpret_cast<TSP_FUNCTION>(entry);
}

}  // namespace

TEST(TspLibInfo, NullArgumentsWriteNothing) {
  TSP_FUNCTION* table = nullptr;
  _TSP_LIB_INFO* info = nullptr;
  EXPECT_EQ(TSPGetLibInfo(nullptr, &info), TR_ARGUMENTS_BAD);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(TSPGetLibInfo(&table, nullptr), TR_ARGUMENTS_BAD);
  EXPECT_EQ(table, nullptr);
}

TEST(TspLibInfo, TableListsEntriesInSlotOrder) {
  TSP_FUNCTION* table = nullptr;
  _TSP_LIB_INFO* info = nullptr;
  ASSERT_EQ(TSPGetLibInfo(&table, &info), TR_OK);
  const TSP_FUNCTION expected[TSP_FUNCTION_COUNT] = {
      Fn(TSPGetLibInfo),     Fn(TSPInitialize),    Fn(TSPFinalize),     Fn(TSPGetVersion),
      Fn(TSPInitRoot),       Fn(TSPInitPin),       Fn(TSPChangePin),    Fn(TSPVerifyPin),
      Fn(TSPGetProperty),    Fn(TSPSetProperty),   Fn(TSPLockToken),    Fn(TSPUnlockToken),
      Fn(TSPResetStatus),    Fn(TSPCreatePKIApp),  Fn(TSPCreateFile),   Fn(TSPChangeToPKIApp),
      Fn(TSPCreatePKIAppEnd), Fn(TSPOpenFile),     Fn(TSPReadBinary),   Fn(TSPWriteBinary),
      Fn(TSPGenRandom),      Fn(TSPEncrypt),       Fn(TSPDecrypt),      Fn(TSPSign),
      Fn(TSPVerify),         Fn(TSPGenKey),        Fn(TSPGenKeyPair),   Fn(TSPReadKey),
      Fn(TSPWriteKey),       Fn(TSPDirectCmd),     Fn(TSPExtraCmd),
  };
  for (int slot = 0; slot < TSP_FUNCTION_COUNT; ++slot) EXPECT_EQ(table[slot], expected[slot]) << "slot " << slot;
  EXPECT_EQ(table[TSP_SLOT_DIRECT_CMD], Fn(TSPDirectCmd));

  TSP_FUNCTION* again = nullptr;
  _TSP_LIB_INFO* infoAgain = nullptr;
  ASSERT_EQ(TSPGetLibInfo(&again, &infoAgain), TR_OK);
  EXPECT_EQ(again, table);
  EXPECT_EQ(infoAgain, info);
}

TEST(TspLibInfo, DescribesLibraryAndTokenModel) {
  TSP_FUNCTION* table = nullptr;
  _TSP_LIB_INFO* info = nullptr;
  ASSERT_EQ(TSPGetLibInfo(&table, &info), TR_OK);
  EXPECT_EQ(std::string(info->szDescription, 13), "Tokra9000 TSP");
  for (size_t i = 13; i < sizeof info->szDescription; ++i) ASSERT_EQ(info->szDescription[i], 0) << i;
  const uint8_t provider[16] = {0x6F, 0x1C, 0x2A, 0x94, 0x3B, 0x7E, 0x4D, 0x15,
                                0xA8, 0xC0, 0x5E, 0x92, 0xD7, 0xB4, 0x31, 0x0A};
  EXPECT_EQ(0, std::memcmp(info->abProviderId, provider, 16));
  ASSERT_EQ(info->ulTokenTypeCount, 1u);

  const _TSP_TOKEN_TYPE& type = info->pTokenTypes[0];
  EXPECT_STREQ(type.szName, "Tokra9000");
  EXPECT_EQ(type.ulAtrLen, 18u);
  EXPECT_EQ(type.abAtr[0], 0x00);
  EXPECT_EQ(type.abAtr[1], 0x3B);
  EXPECT_EQ(type.abAtr[2], 0x0F);
  const uint8_t mask[18] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(type.abAtrMask, mask, 18));
  for (size_t i = 18; i < TSP_ATR_AREA_SIZE; ++i) ASSERT_EQ(type.abAtr[i] | type.abAtrMask[i], 0) << i;
}

TEST(TspLibInfo, VersionIsOnePointZeroForEverySelector) {
  for (uint32_t which : {0u, 1u, 2u, 3u}) {
    uint8_t version[2] = {0xEE, 0xEE};
    EXPECT_EQ(TSPGetVersion(which, version), TR_OK);
    EXPECT_EQ(version[0], 1);
    EXPECT_EQ(version[1], 0);
  }
  uint8_t version[2] = {0xEE, 0xEE};
  EXPECT_EQ(TSPGetVersion(4, version), TR_ARGUMENTS_BAD);
  EXPECT_EQ(version[0], 0xEE);
  EXPECT_EQ(TSPGetVersion(0, nullptr), TR_ARGUMENTS_BAD);
}
