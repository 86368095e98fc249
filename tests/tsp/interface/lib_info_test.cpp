// SPDX-License-Identifier: Apache-2.0
// Library description, function table and record layout seen by the module.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "interface/tkr9ktsp.h"
#include "layout_32.h"

namespace {

// Entries have different signatures, so they are cast to the table's common pointer type to be
// compared. A pointer of this type must be cast back to its real signature before it is called.
template <typename Entry>
TSP_FUNCTION Fn(Entry entry) {
  return reinterpret_cast<TSP_FUNCTION>(entry);
}

}  // namespace

// The records a 32-bit module passes to and from the library, packed; the function table
// has one pointer-wide entry per slot.
TEST(TspLibInfo, RecordsHaveTheLayoutOfThe32BitBuild) {
  const Layout32 rows[] = {
      {"_TSP_TOKEN_TYPE.ulAtrLen", offsetof(_TSP_TOKEN_TYPE, ulAtrLen), 260, 0},
      {"_TSP_TOKEN_TYPE.abAtr", offsetof(_TSP_TOKEN_TYPE, abAtr), 264, 0},
      {"_TSP_TOKEN_TYPE.abAtrMask", offsetof(_TSP_TOKEN_TYPE, abAtrMask), 328, 0},
      {"_TSP_TOKEN_TYPE", sizeof(_TSP_TOKEN_TYPE), 392, 0},
      {"_TSP_LIB_INFO.abProviderId", offsetof(_TSP_LIB_INFO, abProviderId), 260, 0},
      {"_TSP_LIB_INFO.ulTokenTypeCount", offsetof(_TSP_LIB_INFO, ulTokenTypeCount), 276, 0},
      {"_TSP_LIB_INFO.pTokenTypes", offsetof(_TSP_LIB_INFO, pTokenTypes), 280, 0},
      {"_TSP_LIB_INFO", sizeof(_TSP_LIB_INFO), 284, 1},
      {"_TSP_TOKEN_ID_INFO.abFirst", offsetof(_TSP_TOKEN_ID_INFO, abFirst), 1, 0},
      {"_TSP_TOKEN_ID_INFO.ucSecondLen", offsetof(_TSP_TOKEN_ID_INFO, ucSecondLen), 65, 0},
      {"_TSP_TOKEN_ID_INFO.abSecond", offsetof(_TSP_TOKEN_ID_INFO, abSecond), 66, 0},
      {"_TSP_TOKEN_ID_INFO", sizeof(_TSP_TOKEN_ID_INFO), 130, 0},
      {"_TSP_FILE_INFO.ulFileSize", offsetof(_TSP_FILE_INFO, ulFileSize), 0, 0},
      {"_TSP_FILE_INFO", sizeof(_TSP_FILE_INFO), 4, 0},
      {"_TSP_PUBLIC_KEY.ulExponentLen", offsetof(_TSP_PUBLIC_KEY, ulExponentLen), 4, 0},
      {"_TSP_PUBLIC_KEY.pModulus", offsetof(_TSP_PUBLIC_KEY, pModulus), 8, 0},
      {"_TSP_PUBLIC_KEY.pExponent", offsetof(_TSP_PUBLIC_KEY, pExponent), 12, 1},
      {"_TSP_PUBLIC_KEY", sizeof(_TSP_PUBLIC_KEY), 16, 2},
      {"_TSP_RSA_PRIVATE_KEY.apComponent", offsetof(_TSP_RSA_PRIVATE_KEY, apComponent), 32, 0},
      {"_TSP_RSA_PRIVATE_KEY", sizeof(_TSP_RSA_PRIVATE_KEY), 64, 8},
      {"_TSP_KEY_PAIR_INDEX.ucPrvKeyIndex", offsetof(_TSP_KEY_PAIR_INDEX, ucPrvKeyIndex), 1, 0},
      {"_TSP_KEY_PAIR_INDEX", sizeof(_TSP_KEY_PAIR_INDEX), 2, 0},
      {"TSP_HANDLE", sizeof(TSP_HANDLE), 4, 1},
      {"function table", sizeof(TSP_FUNCTION[TSP_FUNCTION_COUNT]), 124, TSP_FUNCTION_COUNT},
  };
  for (const Layout32& row : rows) EXPECT_EQ(row.actual, OnThisBuild(row)) << row.what;
}

// Both pointers are checked before either is written: the valid one starts as null and must still
// be null after the refusal.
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
      Fn(TSPGetLibInfo),     Fn(TSPInitialize),      Fn(TSPFinalize),    Fn(TSPGetVersion),   Fn(TSPInitRoot),
      Fn(TSPInitPin),        Fn(TSPChangePin),       Fn(TSPVerifyPin),   Fn(TSPGetProperty),  Fn(TSPSetProperty),
      Fn(TSPLockToken),      Fn(TSPUnlockToken),     Fn(TSPResetStatus), Fn(TSPCreatePKIApp), Fn(TSPCreateFile),
      Fn(TSPChangeToPKIApp), Fn(TSPCreatePKIAppEnd), Fn(TSPOpenFile),    Fn(TSPReadBinary),   Fn(TSPWriteBinary),
      Fn(TSPGenRandom),      Fn(TSPEncrypt),         Fn(TSPDecrypt),     Fn(TSPSign),         Fn(TSPVerify),
      Fn(TSPGenKey),         Fn(TSPGenKeyPair),      Fn(TSPReadKey),     Fn(TSPWriteKey),     Fn(TSPDirectCmd),
      Fn(TSPExtraCmd),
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
  // The text fills 13 bytes and the rest of the fixed field must be zero, with no leftover bytes
  // behind it.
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
  // The OR catches a stray byte in either array after the 18 used positions.
  for (size_t i = 18; i < TSP_ATR_AREA_SIZE; ++i) ASSERT_EQ(type.abAtr[i] | type.abAtrMask[i], 0) << i;
}

// The 0xEE filler shows that both version bytes are really written for selectors 0 to 3, and that
// selector 4, the first one refused, leaves the buffer alone.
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
