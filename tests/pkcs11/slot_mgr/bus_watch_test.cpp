// SPDX-License-Identifier: Apache-2.0
// The module's watch of the buses while sessions are open: tokens pulled and
// plugged in are noticed without a call of the application, and nothing
// looks at the buses while no session is open and nobody waits.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "event_recorder.h"
#include "extensions/aux_function_list.h"
#include "module_fixture.h"
#include "slot_mgr/bus_watch.h"

namespace p11_test {
namespace {

using tkrvx::BusWatchStep;

// The watcher thread's steps, as it reports them.
struct Steps {
  std::mutex lock;
  std::condition_variable taken;
  uint64_t looks = 0;
  uint64_t parks = 0;
};
Steps& g_steps = *new Steps;  // the watcher may report while the program exits

void Follow(BusWatchStep step) {
  {
    const std::lock_guard lock(g_steps.lock);
    ++(step == BusWatchStep::kLooked ? g_steps.looks : g_steps.parks);
  }
  g_steps.taken.notify_all();
}

class BusWatchTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    ClearEvents();
    {
      // The watchers of earlier tests have ended with their modules.
      const std::lock_guard lock(g_steps.lock);
      g_steps.looks = g_steps.parks = 0;
    }
    tkrvx::SetBusWatchObserver(Follow);
  }

  void TearDown() override {
    ModuleTest::TearDown();  // the watcher has ended
    tkrvx::SetBusWatchObserver(nullptr);
  }

  void InitializeWithCallback() {
    Initialize();
    AuxFunctionList* aux = nullptr;
    ASSERT_EQ(E_GetAuxFunctionList(&aux), CKR_OK);
    aux->SetEventCallback(RecordEvent);
  }

  static uint64_t Looks() {
    const std::lock_guard lock(g_steps.lock);
    return g_steps.looks;
  }
  static uint64_t Parks() {
    const std::lock_guard lock(g_steps.lock);
    return g_steps.parks;
  }

  // Waits for two more looks than counted at `since`: the second began after
  // whatever the test did before.
  static bool LookedAgain(uint64_t since) {
    std::unique_lock lock(g_steps.lock);
    return g_steps.taken.wait_for(lock, std::chrono::seconds(10), [&] { return g_steps.looks >= since + 2; });
  }
  static bool ParkedAgain(uint64_t since) {
    std::unique_lock lock(g_steps.lock);
    return g_steps.taken.wait_for(lock, std::chrono::seconds(10), [&] { return g_steps.parks > since; });
  }

  // C_GetMechanismList does not look at the buses: it tells what the module
  // already knows of a slot.
  CK_RV Known(CK_SLOT_ID slot) {
    CK_ULONG count = 0;
    return p11->C_GetMechanismList(slot, nullptr, &count);
  }
};

TEST_F(BusWatchTest, ATokenPulledWhileASessionIsOpenEndsItsSessionsAndLogin) {
  VirtualToken& token = AddToken();
  InitializeWithCallback();
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  ASSERT_EQ(usbsim_remove_token(token.StatePath().c_str()), 0);
  EXPECT_TRUE(Heard({1, 4108}));
  EXPECT_EQ(Known(1), CKR_TOKEN_NOT_PRESENT);
  CK_SESSION_INFO info{};
  EXPECT_EQ(p11->C_GetSessionInfo(session, &info), CKR_SESSION_HANDLE_INVALID);
  CK_SLOT_ID slot = 0;
  EXPECT_EQ(p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_OK);
  EXPECT_EQ(slot, 1u);
  EXPECT_EQ(p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_NO_EVENT);
}

TEST_F(BusWatchTest, ATokenPluggedInWhileASessionIsOpenIsTheNextWaitsEvent) {
  AddToken();
  InitializeWithCallback();
  Open(1);
  const uint64_t before = Looks();
  AddToken();
  ASSERT_TRUE(LookedAgain(before));
  EXPECT_EQ(Known(2), CKR_OK);
  CK_SLOT_ID slot = 0;
  EXPECT_EQ(p11->C_WaitForSlotEvent(0, &slot, nullptr), CKR_OK);
  EXPECT_EQ(slot, 2u);
}

TEST_F(BusWatchTest, WithoutSessionsOrWaitsNothingLooks) {
  VirtualToken& token = AddToken();
  Initialize();
  // No thread was even started: nothing wanted one.
  EXPECT_EQ(Looks(), 0u);
  EXPECT_EQ(Parks(), 0u);

  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_TRUE(LookedAgain(0));
  const uint64_t parks = Parks();
  ASSERT_EQ(p11->C_CloseSession(session), CKR_OK);
  ASSERT_TRUE(ParkedAgain(parks));
  // Parked, the watcher waits without a deadline: a pull now is noticed by
  // the next call only.
  ASSERT_EQ(usbsim_remove_token(token.StatePath().c_str()), 0);
  EXPECT_EQ(Known(1), CKR_OK);
  EXPECT_EQ(Slots(true), std::vector<CK_SLOT_ID>{});
}

TEST_F(BusWatchTest, FinalizeStopsTheWatcher) {
  AddToken();
  Initialize();
  Open(1);
  ASSERT_TRUE(LookedAgain(0));
  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
  // The watcher has been waited for: it reports nothing more.
  const uint64_t looks = Looks();
  const uint64_t parks = Parks();
  EXPECT_EQ(p11->C_Initialize(nullptr), CKR_OK);
  EXPECT_EQ(Looks(), looks);
  EXPECT_EQ(Parks(), parks);
}

}  // namespace
}  // namespace p11_test
