// SPDX-License-Identifier: Apache-2.0
#include "module_fixture.h"

#include <cstring>
#include <thread>

namespace p11sim_test {
namespace {

// Text fields in PKCS #11 structures have a fixed size, are padded with blanks and have no
// terminating zero, so the caller gives the number of bytes to take.
std::string Field(const CK_UTF8CHAR* field, size_t size) { return std::string(field, field + size); }

using SlotsTokens = ModuleTest;

TEST_F(SlotsTokens, ReportsVersionAndLibraryInfo) {
  EXPECT_EQ(p11->version.major, 2);
  EXPECT_EQ(p11->version.minor, 11);
  CK_INFO info{};
  ASSERT_EQ(p11->C_GetInfo(&info), CKR_OK);
  EXPECT_EQ(info.cryptokiVersion.major, 2);
  EXPECT_EQ(info.cryptokiVersion.minor, 11);
  // The fixture has already initialised the module, so a second call must be refused.
  EXPECT_EQ(p11->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
}

TEST_F(SlotsTokens, ListsSlotsWithLengthQueries) {
  CK_ULONG count = 0;
  // With a null list the call only reports how many entries there are.
  ASSERT_EQ(p11->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
  EXPECT_EQ(count, 2u);
  CK_SLOT_ID ids[2] = {99, 99};
  // The count goes in as the capacity and comes out as the number needed. Room for 1 is too small
  // and the count becomes 2, which then serves as the right capacity for the next call.
  count = 1;
  EXPECT_EQ(p11->C_GetSlotList(CK_FALSE, ids, &count), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(p11->C_GetSlotList(CK_FALSE, ids, &count), CKR_OK);
  EXPECT_EQ(ids[0], 0u);
  EXPECT_EQ(ids[1], 1u);
  // CK_TRUE asks only for slots with a token, so the empty slot 1 drops out.
  ASSERT_EQ(p11->C_GetSlotList(CK_TRUE, ids, &count), CKR_OK);
  EXPECT_EQ(count, 1u);
}

TEST_F(SlotsTokens, SlotInfoShowsTokenPresence) {
  CK_SLOT_INFO info{};
  ASSERT_EQ(p11->C_GetSlotInfo(0, &info), CKR_OK);
  EXPECT_EQ(info.flags, CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
  EXPECT_EQ(Field(info.slotDescription, 22), "Tokra USB Key Reader 0");
  // The name takes 22 of the 64 bytes, and the rest must be blanks up to the last one.
  EXPECT_EQ(info.slotDescription[63], ' ');
  ASSERT_EQ(p11->C_GetSlotInfo(1, &info), CKR_OK);
  EXPECT_EQ(info.flags & CKF_TOKEN_PRESENT, 0u);
  EXPECT_EQ(p11->C_GetSlotInfo(7, &info), CKR_SLOT_ID_INVALID);
}

TEST_F(SlotsTokens, TokenInfoCarriesIdentityLimitsAndClock) {
  CK_TOKEN_INFO info = TokenInfo();
  EXPECT_EQ(Field(info.label, 32), "Demo Token                      ");
  EXPECT_EQ(Field(info.model, 16), "Tokra9000       ");
  EXPECT_EQ(Field(info.serialNumber, 16), "000000007A000000");
  // The whole flag word is compared, so a stray PIN counter or lock flag would fail the test too.
  EXPECT_EQ(info.flags, CKF_LOGIN_REQUIRED | CKF_CLOCK_ON_TOKEN | CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED);
  EXPECT_EQ(info.ulMinPinLen, 4u);
  EXPECT_EQ(info.ulMaxPinLen, 16u);
  EXPECT_EQ(info.ulTotalPublicMemory, 4096u);
  // Free equals total, so nothing on the fresh token counts against its public memory.
  EXPECT_EQ(info.ulFreePublicMemory, 4096u);
  EXPECT_EQ(info.ulSessionCount, 0u);
  // The time has 16 characters, and all of them must be digits, including the reserved pair at the
  // end, so padding with blanks would fail.
  for (CK_UTF8CHAR c : info.utcTime) EXPECT_TRUE(c >= '0' && c <= '9');
  CK_TOKEN_INFO none{};
  EXPECT_EQ(p11->C_GetTokenInfo(1, &none), CKR_TOKEN_NOT_PRESENT);
}

TEST_F(SlotsTokens, SessionCountsFollowOpenSessions) {
  Open();
  Open(CKF_SERIAL_SESSION);
  CK_TOKEN_INFO info = TokenInfo();
  EXPECT_EQ(info.ulSessionCount, 2u);
  // The total includes both sessions, while the read-write count leaves out the read-only one.
  EXPECT_EQ(info.ulRwSessionCount, 1u);
}

TEST_F(SlotsTokens, KeyPairMechanismGivesKeySizeRange) {
  CK_MECHANISM_INFO info{};
  ASSERT_EQ(p11->C_GetMechanismInfo(0, CKM_RSA_PKCS_KEY_PAIR_GEN, &info), CKR_OK);
  EXPECT_EQ(info.ulMinKeySize, 1024u);
  EXPECT_EQ(info.ulMaxKeySize, 2048u);
  // SHA-1 is a valid mechanism of the standard, but the token does not offer it.
  EXPECT_EQ(p11->C_GetMechanismInfo(0, CKM_SHA_1, &info), CKR_MECHANISM_INVALID);
  CK_ULONG count = 0;
  ASSERT_EQ(p11->C_GetMechanismList(0, nullptr, &count), CKR_OK);
  EXPECT_EQ(count, 5u);  // key pair generation and four signing mechanisms
}

TEST_F(SlotsTokens, WaitForSlotEventWithoutBlockingReportsNoEvent) {
  CK_SLOT_ID slot = 99;
  EXPECT_EQ(p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_NO_EVENT);
}

TEST_F(SlotsTokens, BlockedWaitReturnsInsertedSlotWhileOtherThreadsCallIn) {
  CK_SLOT_ID slot = 99;
  // Starts as an error, so the check after the join passes only if the wait really returned
  // CKR_OK.
  CK_RV waitResult = CKR_GENERAL_ERROR;
  std::thread waiter([&] { waitResult = p11->C_WaitForSlotEvent(0, &slot, nullptr); });
  // The module keeps answering other threads while the waiter blocks.
  CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  TokenInfo();
  // The insertion may come before the waiter has entered its call; the event then stays pending
  // and the wait returns at once.
  ASSERT_EQ(p11sim_insert_token(1), CKR_OK);
  // The waiter writes to local variables of this test, so they may be read only after the join.
  waiter.join();
  EXPECT_EQ(waitResult, CKR_OK);
  EXPECT_EQ(slot, 1u);
  CK_SLOT_INFO info{};
  ASSERT_EQ(p11->C_GetSlotInfo(1, &info), CKR_OK);
  EXPECT_TRUE(info.flags & CKF_TOKEN_PRESENT);
  CK_TOKEN_INFO fresh = TokenInfo(1);
  EXPECT_EQ(fresh.flags & CKF_TOKEN_INITIALIZED, 0u);
}

TEST_F(SlotsTokens, RemovalWakesWaiterAndEndsSessions) {
  CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  CK_SLOT_ID slot = 99;
  std::thread waiter([&] { EXPECT_EQ(p11->C_WaitForSlotEvent(0, &slot, nullptr), CKR_OK); });
  ASSERT_EQ(p11sim_remove_token(0), CKR_OK);
  waiter.join();
  EXPECT_EQ(slot, 0u);
  CK_SESSION_INFO info{};
  // Removing the token closes its sessions, so the old handle is unknown and not merely logged
  // out.
  EXPECT_EQ(p11->C_GetSessionInfo(session, &info), CKR_SESSION_HANDLE_INVALID);
  CK_SLOT_INFO slotInfo{};
  ASSERT_EQ(p11->C_GetSlotInfo(0, &slotInfo), CKR_OK);
  EXPECT_EQ(slotInfo.flags & CKF_TOKEN_PRESENT, 0u);
  // The token keeps its contents while it is out.
  ASSERT_EQ(p11sim_insert_token(0), CKR_OK);
  EXPECT_EQ(Field(TokenInfo().label, 10), "Demo Token");
}

TEST_F(SlotsTokens, FinalizeReleasesBlockedWaiter) {
  CK_SLOT_ID slot = 99;
  // Starts as CKR_OK, so the expected error can come only from the wait itself.
  CK_RV waitResult = CKR_OK;
  std::thread waiter([&] { waitResult = p11->C_WaitForSlotEvent(0, &slot, nullptr); });
  // The waiter may not have entered the wait yet; either way it must come back.
  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
  waiter.join();
  EXPECT_EQ(waitResult, CKR_CRYPTOKI_NOT_INITIALIZED);
  // Leaves the module initialised again, as the test found it.
  ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
}

TEST_F(SlotsTokens, CallsBeforeInitializeAreRefused) {
  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
  CK_ULONG count = 0;
  // Even a plain length query is refused, so no call gets by because its arguments are harmless.
  EXPECT_EQ(p11->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(p11->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
  ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
}

TEST_F(SlotsTokens, InitializeArgumentsAreChecked) {
  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
  CK_C_INITIALIZE_ARGS args{};
  int dummy = 0;
  // The standard requires pReserved to be null, so any other pointer must be refused.
  args.pReserved = &dummy;
  EXPECT_EQ(p11->C_Initialize(&args), CKR_ARGUMENTS_BAD);
  args.pReserved = nullptr;
  args.flags = CKF_OS_LOCKING_OK;
  // CKR_OK here also shows that the refused call left the module uninitialised; otherwise this
  // would report that it already was.
  EXPECT_EQ(p11->C_Initialize(&args), CKR_OK);
}

}  // namespace
}  // namespace p11sim_test
