// SPDX-License-Identifier: Apache-2.0
// Waiting for tokens to arrive and leave.
#include <future>
#include <set>

#include "module_fixture.h"

namespace p11_test {
namespace {

// Exercises C_WaitForSlotEvent against virtual tokens, both polling and blocking. Poll passes
// CKF_DONT_BLOCK and returns at once, while WaitInAnotherThread blocks in a thread of its own, so
// the test can plug, pull or finalize meanwhile and then collect return value and slot from the
// future. Tokens are changed after C_Initialize, because what is present by then counts as the
// starting state and not as an event.
class SlotEventTest : public ModuleTest {
 protected:
  CK_RV Poll(CK_SLOT_ID& slot) { return p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr); }

  std::future<std::pair<CK_RV, CK_SLOT_ID>> WaitInAnotherThread() {
    return std::async(std::launch::async, [this] {
      CK_SLOT_ID slot = 0;
      const CK_RV rv = p11->C_WaitForSlotEvent(0, &slot, nullptr);
      return std::make_pair(rv, slot);
    });
  }
};

TEST_F(SlotEventTest, TokensPresentAtInitializeAreNoEvents) {
  AddToken();
  Initialize();
  CK_SLOT_ID slot = 0;
  EXPECT_EQ(Poll(slot), CKR_NO_EVENT);
  EXPECT_EQ(p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, nullptr, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, &slot), CKR_ARGUMENTS_BAD);
}

// With threads the module's watcher looks at the buses for the wait; an
// application that forbade threads has its wait look itself.
class WaitingThread : public SlotEventTest, public ::testing::WithParamInterface<CK_FLAGS> {};

TEST_P(WaitingThread, HearsOfAnArrivalAndARemoval) {
  CK_C_INITIALIZE_ARGS args{};
  args.flags = GetParam();
  ASSERT_EQ(p11->C_Initialize(&args), CKR_OK);
  auto arrival = WaitInAnotherThread();
  VirtualToken& token = AddToken();
  EXPECT_EQ(arrival.get(), std::make_pair(CKR_OK, CK_SLOT_ID{1}));
  EXPECT_EQ(Slots(true), std::vector<CK_SLOT_ID>{1});

  // The first wait has already consumed the arrival in slot 1, so this one can only end with the
  // removal.
  auto removal = WaitInAnotherThread();
  ASSERT_EQ(usbsim_remove_token(token.StatePath().c_str()), 0);
  EXPECT_EQ(removal.get(), std::make_pair(CKR_OK, CK_SLOT_ID{1}));
  CK_SLOT_INFO info{};
  ASSERT_EQ(p11->C_GetSlotInfo(1, &info), CKR_OK);
  EXPECT_EQ(info.flags & CKF_TOKEN_PRESENT, 0u);
}

INSTANTIATE_TEST_SUITE_P(Threads, WaitingThread, ::testing::Values(CK_FLAGS{0}, CKF_LIBRARY_CANT_CREATE_OS_THREADS));

// Events seen by other calls in between are still reported, each once.
TEST_F(SlotEventTest, EventsBetweenTwoWaitsAreKept) {
  // This token's arrival is no event, but its removal is, so slot 1 is reported beside the
  // arrivals in 2 and 3.
  VirtualToken& leaving = AddToken();
  Initialize();
  AddToken();
  AddToken();
  EXPECT_EQ(Slots(true), (std::vector<CK_SLOT_ID>{1, 2, 3}));
  ASSERT_EQ(usbsim_remove_token(leaving.StatePath().c_str()), 0);
  EXPECT_EQ(Slots(true), (std::vector<CK_SLOT_ID>{2, 3}));
  std::set<CK_SLOT_ID> reported;
  CK_SLOT_ID slot = 0;
  while (Poll(slot) == CKR_OK) reported.insert(slot);
  EXPECT_EQ(reported, (std::set<CK_SLOT_ID>{1, 2, 3}));
  EXPECT_EQ(Poll(slot), CKR_NO_EVENT);
}

TEST_F(SlotEventTest, FinalizeEndsAWait) {
  Initialize();
  auto waiting = WaitInAnotherThread();
  ASSERT_EQ(p11->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
  // Whether the thread was already blocked or enters the call only after C_Finalize, the answer is
  // the same, so the test needs no synchronisation.
  EXPECT_EQ(waiting.get().first, CKR_CRYPTOKI_NOT_INITIALIZED);
}

}  // namespace
}  // namespace p11_test
