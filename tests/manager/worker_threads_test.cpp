// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <wx/init.h>

#include "support/slot_event_sink.h"
#include "support/stand_in.h"
#include "token/worker_threads.h"

namespace {

// No event callback is registered in this process, so every event the sink receives
// comes from the worker under test.
class WorkerThreads : public testing::Test {
 protected:
  // Runs once before the first test, because the toolkit must be initialised before events are
  // queued and handled.
  static void SetUpTestSuite() { wxInitialize(); }

  void SetUp() override {
    standin::Reset();
    // A fatal assertion inside Reset returns from Reset alone, so its failure has to be looked for
    // here before going on.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(registry.EnumerateSlots());
  }
  void TearDown() override {
    // Stopping comes first so that no worker can queue another event after the sink has been
    // emptied; the payload count is final only then.
    registry.StopWorkers();
    sink.HandlePending();
    EXPECT_EQ(wxSlotEventClientData::LiveCount(), 0);
  }
  // Find gives null for a slot the registry does not know, so this may be used just for slots that
  // it enumerated.
  SlotRecord& Record(CK_SLOT_ID slot) { return *registry.Find(slot); }
  CK_RV LoginUser(CK_SLOT_ID slot) {
    return Record(slot).Login(reinterpret_cast<const CK_UTF8CHAR*>(standin::kUserPin), std::strlen(standin::kUserPin));
  }
  // A target that answers with the sink, after throwing on its first `failures` calls.
  SlotRegistry::EventTarget SinkTarget(int failures = 0) {
    return [this, failures]() -> wxEvtHandler* {
      // With failures set to 1, the first call counts to 1 and throws, and the second counts to 2
      // and returns the sink. With 0 it does not throw.
      if (++targetCalls <= failures) throw std::runtime_error("target not reachable");
      return &sink;
    };
  }
  // Waits until `done` holds or a generous bound passed.
  static bool WaitUntil(const std::function<bool()>& done) {
    // At most 1000 pauses of 10 ms, about ten seconds. The condition is evaluated once more at the
    // end, so a late success still counts.
    for (int pass = 0; pass < 1000 && !done(); ++pass) wxMilliSleep(10);
    return done();
  }

  // Atomic because a worker increments it while the test thread reads it.
  std::atomic<int> targetCalls{0};

  SlotRegistry registry{tokra::kModuleFileName};
  // Declared after the registry and therefore destroyed before it, so the workers must already
  // have been stopped in TearDown.
  SlotEventSink sink;
};

TEST_F(WorkerThreads, MonitorRefreshesTheRecordBeforeItQueuesTheEvent) {
  SlotRecord& record = Record(standin::kReadySlot);
  std::vector<bool> presentWhenQueued;  // written by the monitor, read after WaitFor
  ASSERT_TRUE(registry.StartMonitor([&]() -> wxEvtHandler* {
    // The monitor calls this function when it has an event to send, which makes it a probe of what
    // the record says at that moment.
    presentWhenQueued.push_back(record.TokenPresent());
    return &sink;
  }));

  ASSERT_EQ(p11sim_remove_token(standin::kReadySlot), CKR_OK);
  // Waiting here keeps removal and insertion apart, so each is seen as its own event. The second
  // wait is for a total of 2, not for two more.
  ASSERT_TRUE(sink.WaitFor(1));
  ASSERT_EQ(p11sim_insert_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(sink.WaitFor(2));

  EXPECT_EQ(sink.received, (std::vector<CK_SLOT_ID>{standin::kReadySlot, standin::kReadySlot}));
  EXPECT_EQ(presentWhenQueued, (std::vector<bool>{false, true}));
  EXPECT_EQ(record.Snapshot().label, "Alice Token");
}

TEST_F(WorkerThreads, MonitorAlsoReportsSlotsItDoesNotKnow) {
  ASSERT_TRUE(registry.StartMonitor(SinkTarget()));
  // The slot is added after the registry enumerated its slots, so the registry has no record to
  // refresh, yet the event must still be sent.
  ASSERT_EQ(p11sim_load_scenario_text((standin::Scenario() + "[slot 9]\ndescription = Late\ntoken_present = 0\n").c_str()),
            CKR_OK);
  ASSERT_EQ(p11sim_insert_token(9), CKR_OK);
  ASSERT_TRUE(sink.WaitFor(1));
  EXPECT_EQ(sink.received.back(), 9u);
  EXPECT_EQ(registry.Find(9), nullptr);
}

TEST_F(WorkerThreads, MonitorKeepsWatchingAfterAFailedPass) {
  ASSERT_TRUE(registry.StartMonitor(SinkTarget(1)));
  ASSERT_EQ(p11sim_remove_token(standin::kReadySlot), CKR_OK);
  // Makes sure that the removal used up the one failing call. Without this wait the insertion
  // could meet it instead.
  ASSERT_TRUE(WaitUntil([&] { return targetCalls > 0; }));
  ASSERT_EQ(p11sim_insert_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(sink.WaitFor(1));
  EXPECT_EQ(sink.received, (std::vector<CK_SLOT_ID>{standin::kReadySlot}));
}

TEST_F(WorkerThreads, TimeoutPassReportsAnExpiredLoginOnce) {
  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  isTimeOutThread watch(SinkTarget());
  // The watch is built directly and not started as a thread, so its registry is set by hand and
  // its passes run on the test thread with exact timing.
  watch.registry = &registry;

  watch.CheckAllSlots(GetAuxFunctions());
  sink.HandlePending();
  EXPECT_TRUE(sink.received.empty());

  ASSERT_EQ(p11sim_expire_login(standin::kReadySlot), CKR_OK);
  watch.CheckAllSlots(GetAuxFunctions());
  // The second pass must stay silent because the first already recorded that the login ended.
  watch.CheckAllSlots(GetAuxFunctions());
  sink.HandlePending();
  EXPECT_EQ(sink.received, (std::vector<CK_SLOT_ID>{standin::kReadySlot}));
  EXPECT_FALSE(Record(standin::kReadySlot).IsLoggedIn());
}

TEST_F(WorkerThreads, TimeoutThreadReportsExpiriesAndSurvivesAFailedPass) {
  ASSERT_TRUE(registry.StartTimeoutWatch(SinkTarget(1)));
  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  ASSERT_EQ(p11sim_expire_login(standin::kReadySlot), CKR_OK);  // its event is lost to the failing target
  ASSERT_EQ(LoginUser(standin::kSecondTokenSlot), CKR_OK);
  ASSERT_EQ(p11sim_expire_login(standin::kSecondTokenSlot), CKR_OK);
  // The event for the second slot proves that the thread went on after the exception.
  ASSERT_TRUE(sink.WaitFor(1));
  EXPECT_EQ(sink.received.back(), standin::kSecondTokenSlot);
}

TEST_F(WorkerThreads, StopEndsBothWorkersAndLetsTheModuleStartAgain) {
  ASSERT_TRUE(registry.StartMonitor(SinkTarget()));
  ASSERT_TRUE(registry.StartTimeoutWatch(SinkTarget()));
  registry.StopWorkers();  // returns only once both ended
  // C_Initialize returns an error if the module is still initialised, so CKR_OK shows that
  // stopping the workers also finalised it.
  ASSERT_EQ(tokra::ProcessFunctionList()->C_Initialize(nullptr), CKR_OK);
  ASSERT_TRUE(registry.StartMonitor(SinkTarget()));
  ASSERT_EQ(p11sim_remove_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(sink.WaitFor(1));
  EXPECT_EQ(sink.received, (std::vector<CK_SLOT_ID>{standin::kReadySlot}));
}

TEST_F(WorkerThreads, EventWithoutTargetIsDropped) {
  QueueSlotEvent(nullptr, 1);
  // Nothing is pumped here: with no receiver to free it, the payload must already be gone when the
  // call returns.
  EXPECT_EQ(wxSlotEventClientData::LiveCount(), 0);
}

}  // namespace
