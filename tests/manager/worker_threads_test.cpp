#include <gtest/gtest.h>

#include <cstring>

#include <wx/init.h>

#include "support/slot_event_sink.h"
#include "support/stand_in.h"
#include "token/worker_threads.h"

namespace {

class WorkerThreads : public testing::Test {
 protected:
  static void SetUpTestSuite() { wxInitialize(); }

  void SetUp() override {
    standin::Reset();
    if (HasFatalFailure()) return;
    // The threads outlive the test, so what they use stays alive (and reachable) to the end.
    static auto* kept = new std::vector<std::pair<SlotRegistry*, SlotEventSink*>>;
    registry = new SlotRegistry(tokra::kModuleFileName);
    sink = new SlotEventSink;
    kept->emplace_back(registry, sink);
    ASSERT_TRUE(registry->EnumerateSlots());
  }
  // Wakes a monitor blocked in the module so it is not left waiting at exit.
  void TearDown() override { tokra::ProcessFunctionList()->C_Finalize(nullptr); }

  SlotRegistry* registry = nullptr;
  SlotEventSink* sink = nullptr;
};

TEST_F(WorkerThreads, MonitorRefreshesTheRecordBeforeTheTreeHearsOfIt) {
  SlotRecord* record = registry->Find(standin::kReadySlot);
  std::vector<bool> presentWhenHandled;
  sink->onEvent = [&](CK_SLOT_ID) { presentWhenHandled.push_back(record->TokenPresent()); };
  SlotEventSink* target = sink;
  ASSERT_TRUE(registry->StartMonitor([target] { return target; }));

  ASSERT_EQ(p11sim_remove_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(sink->WaitFor(1));
  ASSERT_EQ(p11sim_insert_token(standin::kReadySlot), CKR_OK);
  ASSERT_TRUE(sink->WaitFor(2));

  EXPECT_EQ(sink->received, (std::vector<CK_SLOT_ID>{standin::kReadySlot, standin::kReadySlot}));
  EXPECT_EQ(presentWhenHandled, (std::vector<bool>{false, true}));
  EXPECT_EQ(record->Snapshot().label, "Alice Token");
  EXPECT_EQ(wxSlotEventClientData::LiveCount(), 0);
}

TEST_F(WorkerThreads, MonitorAlsoReportsSlotsItDoesNotKnow) {
  SlotEventSink* target = sink;
  ASSERT_TRUE(registry->StartMonitor([target] { return target; }));
  ASSERT_EQ(p11sim_load_scenario_text((standin::Scenario() + "[slot 9]\ndescription = Late\ntoken_present = 0\n").c_str()),
            CKR_OK);
  ASSERT_EQ(p11sim_insert_token(9), CKR_OK);
  ASSERT_TRUE(sink->WaitFor(1));
  EXPECT_EQ(sink->received.back(), 9u);
  EXPECT_EQ(registry->Find(9), nullptr);
  EXPECT_EQ(wxSlotEventClientData::LiveCount(), 0);
}

TEST_F(WorkerThreads, TimeoutPassReportsAnExpiredLoginOnce) {
  SlotRecord* record = registry->Find(standin::kReadySlot);
  ASSERT_EQ(record->Login(reinterpret_cast<const CK_UTF8CHAR*>(standin::kUserPin), std::strlen(standin::kUserPin)),
            CKR_OK);
  SlotEventSink* target = sink;
  isTimeOutThread watch([target] { return target; });
  watch.registry = registry;

  watch.CheckAllSlots(GetAuxFunctions());
  sink->HandlePending();
  EXPECT_TRUE(sink->received.empty());

  ASSERT_EQ(p11sim_expire_login(standin::kReadySlot), CKR_OK);
  watch.CheckAllSlots(GetAuxFunctions());
  watch.CheckAllSlots(GetAuxFunctions());
  sink->HandlePending();
  EXPECT_EQ(sink->received, (std::vector<CK_SLOT_ID>{standin::kReadySlot}));
  EXPECT_FALSE(record->IsLoggedIn());
  EXPECT_EQ(wxSlotEventClientData::LiveCount(), 0);
}

TEST_F(WorkerThreads, EventWithoutTargetIsDropped) {
  QueueSlotEvent(nullptr, 1);
  EXPECT_EQ(wxSlotEventClientData::LiveCount(), 0);
}

}  // namespace
