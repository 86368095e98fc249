// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include <wx/init.h>

#include "support/slot_event_sink.h"
#include "support/stand_in.h"
#include "token/worker_threads.h"

namespace {

// No event callback is registered in this process, so every event the sink receives
// comes from the worker under test.
class WorkerThreads : public testing::Test {
 protected:
  static void SetUpTestSuite() { wxInitialize(); }

  void SetUp() override {
    standin::Reset();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(registry.EnumerateSlots());
  }
  void TearDown() override {
    registry.StopWorkers();
    sink.HandlePending();
    EXPECT_EQ(wxSlotEventClientData::LiveCount(), 0);
  }
  SlotRecord& Record(CK_SLOT_ID slot) { return *registry.Find(slot); }
  CK_RV LoginUser(CK_SLOT_ID slot) {
    return Record(slot).Login(reinterpret_cast<const CK_UTF8CHAR*>(standin::kUserPin), std::strlen(standin::kUserPin));
  }
  // A target that answers with the sink, after throwing on its first `failures` calls.
  SlotRegistry::EventTarget SinkTarget(int failures = 0) {
    return [this, failures]() -> wxEvtHandler* {
      if (++targetCalls <= failures) throw std::runtime_error("target not reachable");
      return &sink;
    };
  }
  // Waits until `done` holds or a generous bound passed.
  static bool WaitUntil(const std::function<bool()>& done) {
    for (int pass = 0; pass < 1000 && !done(); ++pass) wxMilliSleep(10);
    return done();
  }

  std::atomic<int> targetCalls{0};

  SlotRegistry registry{tokra::kModuleFileName};
  SlotEventSink sink;
};

TEST_F(WorkerThreads, MonitorRefreshesTheRecordBeforeItQueuesTheEvent) {
  SlotRecord& record = Record(standin::kReadySlot);
  std::vector<bool> presentWhenQueued;  // written by the monitor, read after WaitFor
  ASSERT_TRUE(registry.StartMonitor([&]() -> wxEvtHandler* {
    presentWhenQueued.push_back(record.TokenPresent());
    return &sink;
  }));

  ASSERT_EQ(p11sim_remove_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(sink.WaitFor(1));
  ASSERT_EQ(p11sim_insert_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(sink.WaitFor(2));

  EXPECT_EQ(sink.received, (std::vector<CK_SLOT_ID>{standin::kReadySlot, standin::kReadySlot}));
  EXPECT_EQ(presentWhenQueued, (std::vector<bool>{false, true}));
  EXPECT_EQ(record.Snapshot().label, "Alice Token");
}

TEST_F(WorkerThreads, MonitorAlsoReportsSlotsItDoesNotKnow) {
  ASSERT_TRUE(registry.StartMonitor(SinkTarget()));
  ASSERT_EQ(
      p11sim_load_scenario_text((standin::Scenario() + "[slot 9]\ndescription = Late\ntoken_present = 0\n").c_str()),
      CKR_OK);
  ASSERT_EQ(p11sim_insert_token(9), CKR_OK);
  ASSERT_TRUE(sink.WaitFor(1));
  EXPECT_EQ(sink.received.back(), 9u);
  EXPECT_EQ(registry.Find(9), nullptr);
}

TEST_F(WorkerThreads, MonitorKeepsWatchingAfterAFailedPass) {
  ASSERT_TRUE(registry.StartMonitor(SinkTarget(1)));
  ASSERT_EQ(p11sim_remove_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(WaitUntil([&] { return targetCalls > 0; }));
  ASSERT_EQ(p11sim_insert_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(sink.WaitFor(1));
  EXPECT_EQ(sink.received, (std::vector<CK_SLOT_ID>{standin::kReadySlot}));
}

// The stand-in with a C_WaitForSlotEvent that reports the ready slot at once, every time.
class InstantWaits {
 public:
  InstantWaits() : real_(tokra::ProcessFunctionList()), list_(*real_) {
    waits = 0;
    list_.C_WaitForSlotEvent = [](CK_FLAGS, CK_SLOT_ID_PTR slot, CK_VOID_PTR) -> CK_RV {
      ++waits;
      *slot = standin::kReadySlot;
      return CKR_OK;
    };
    tokra::SetProcessFunctionList(&list_);
  }
  ~InstantWaits() { tokra::SetProcessFunctionList(real_); }
  InstantWaits(const InstantWaits&) = delete;
  InstantWaits& operator=(const InstantWaits&) = delete;

  static inline std::atomic<std::size_t> waits{0};

 private:
  CK_FUNCTION_LIST_PTR real_;
  CK_FUNCTION_LIST list_;
};

// Unpaced, such a module made the monitor queue millions of events a second. Paced, it
// waits about as often as the events it reported, however long the test takes to look.
TEST_F(WorkerThreads, MonitorPacesAWaitThatReturnsAtOnce) {
  constexpr std::size_t kEvents = WaitPacer::kUnpacedQuickWaits + 3;
  {
    InstantWaits module;
    ASSERT_TRUE(registry.StartMonitor(SinkTarget()));
    ASSERT_TRUE(sink.WaitFor(kEvents));
    registry.StopWorkers();
  }
  sink.HandlePending();
  // Every wait's slot was reported, but for a last one that the stop cut short.
  EXPECT_LE(sink.received.size(), InstantWaits::waits.load());
  EXPECT_LE(InstantWaits::waits.load(), sink.received.size() + 1);
  EXPECT_LT(InstantWaits::waits.load(), kEvents + 50);
  EXPECT_EQ(sink.received.front(), standin::kReadySlot);
}

TEST(WaitPacing, QuickWaitsInARowArePacedUntilOneBlocks) {
  using std::chrono::milliseconds;
  const milliseconds quick{0}, blocked{WaitPacer::kQuickWait};
  struct Case {
    const char* what;
    std::vector<milliseconds> waits;
    std::vector<bool> pauses;
  } cases[] = {
      {"blocking waits", {blocked, milliseconds{2000}, blocked}, {false, false, false}},
      {"a few quick ones", {quick, quick, quick, blocked}, {false, false, false, false}},
      {"a run of quick ones", {quick, quick, quick, quick, quick}, {false, false, false, true, true}},
      {"a blocking one ends the run",
       {quick, quick, quick, quick, blocked, quick},
       {false, false, false, true, false, false}},
  };
  for (const Case& c : cases) {
    WaitPacer pacer;
    std::vector<bool> pauses;
    for (const milliseconds waited : c.waits) pauses.push_back(pacer.PauseAfter(waited));
    EXPECT_EQ(pauses, c.pauses) << c.what;
  }
}

// A module that blocks, but then names the same slot in the same state again and again.
TEST(WaitPacing, BlockingWaitsThatChangeNothingArePacedAsQuickOnes) {
  const std::chrono::milliseconds blocked{2000};
  WaitPacer pacer;
  std::vector<bool> pauses;
  for (const bool changed : {true, false, false, false, false, true})
    pauses.push_back(pacer.PauseAfter(blocked, changed));
  EXPECT_EQ(pauses, (std::vector<bool>{false, false, false, false, true, false}));
}

TEST_F(WorkerThreads, TimeoutPassReportsAnExpiredLoginOnce) {
  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  isTimeOutThread watch(SinkTarget());
  watch.registry = &registry;

  watch.CheckAllSlots(GetAuxFunctions());
  sink.HandlePending();
  EXPECT_TRUE(sink.received.empty());

  ASSERT_EQ(p11sim_expire_login(standin::kReadySlot), CKR_OK);
  watch.CheckAllSlots(GetAuxFunctions());
  watch.CheckAllSlots(GetAuxFunctions());
  sink.HandlePending();
  EXPECT_EQ(sink.received, (std::vector<CK_SLOT_ID>{standin::kReadySlot}));
  EXPECT_FALSE(Record(standin::kReadySlot).IsLoggedIn());
}

TEST_F(WorkerThreads, TimeoutThreadReportsExpiriesAndSurvivesAFailedPass) {
  ASSERT_TRUE(registry.StartTimeoutWatch(SinkTarget(1)));
  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  ASSERT_EQ(p11sim_expire_login(standin::kReadySlot), CKR_OK);  // its event is lost to the failing target
  // The second expiry comes only once the first was lost: within one pass the thread could
  // otherwise meet the second slot's expiry first and lose that one instead.
  ASSERT_TRUE(WaitUntil([this] { return targetCalls >= 1; }));
  ASSERT_EQ(LoginUser(standin::kSecondTokenSlot), CKR_OK);
  ASSERT_EQ(p11sim_expire_login(standin::kSecondTokenSlot), CKR_OK);
  ASSERT_TRUE(sink.WaitFor(1));
  EXPECT_EQ(sink.received.back(), standin::kSecondTokenSlot);
}

TEST_F(WorkerThreads, StopEndsBothWorkersAndLetsTheModuleStartAgain) {
  ASSERT_TRUE(registry.StartMonitor(SinkTarget()));
  ASSERT_TRUE(registry.StartTimeoutWatch(SinkTarget()));
  registry.StopWorkers();  // returns only once both ended
  ASSERT_EQ(tokra::ProcessFunctionList()->C_Initialize(nullptr), CKR_OK);
  ASSERT_TRUE(registry.StartMonitor(SinkTarget()));
  ASSERT_EQ(p11sim_remove_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(sink.WaitFor(1));
  EXPECT_EQ(sink.received, (std::vector<CK_SLOT_ID>{standin::kReadySlot}));
}

TEST_F(WorkerThreads, EventWithoutTargetIsDropped) {
  tokra::QueueSlotEvent(nullptr, 1);
  EXPECT_EQ(wxSlotEventClientData::LiveCount(), 0);
}

}  // namespace
