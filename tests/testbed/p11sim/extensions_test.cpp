// SPDX-License-Identifier: Apache-2.0
#include "module_fixture.h"

#include <mutex>

namespace p11sim_test {
namespace {

// Events seen by the registered callback, in arrival order.
std::mutex eventsMutex;
std::vector<std::pair<CK_SLOT_ID, uint32_t>> events;

void RecordEvent(CK_SLOT_ID slot, uint32_t* code) {
  std::lock_guard lock(eventsMutex);
  events.emplace_back(slot, *code);
}

class Extensions : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // Emptied before the callback is registered, so events from an earlier test can't show up in
    // this one.
    events.clear();
    aux->SetEventCallback(RecordEvent);
  }

  std::vector<std::pair<CK_SLOT_ID, uint32_t>> Events() {
    // Flushed before locking, because RecordEvent needs the mutex to deliver what is still
    // pending.
    p11sim_flush_events();
    std::lock_guard lock(eventsMutex);
    return events;
  }
};

using EventList = std::vector<std::pair<CK_SLOT_ID, uint32_t>>;

TEST_F(Extensions, SetTokenNameNeedsTheUserAndKeepsTheFieldAsGiven) {
  auto label = p11sim::MakeLabel("  Renamed & co");
  EXPECT_EQ(aux->SetTokenName(0, CKU_USER, nullptr, 0, label.data()), CKR_USER_NOT_LOGGED_IN);
  CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  EXPECT_EQ(aux->SetTokenName(0, CKU_SO, nullptr, 0, label.data()), CKR_USER_TYPE_INVALID);
  EXPECT_EQ(aux->SetTokenName(1, CKU_USER, nullptr, 0, label.data()), CKR_TOKEN_NOT_PRESENT);
  ASSERT_EQ(aux->SetTokenName(0, CKU_USER, nullptr, 0, label.data()), CKR_OK);
  CK_TOKEN_INFO info = TokenInfo();
  // Compares the full 32 bytes, so the leading spaces and the padding must come back unchanged.
  EXPECT_EQ(std::string(info.label, info.label + 32), std::string(label.begin(), label.end()));
  // Of the four rename calls only the last succeeded, so exactly one event may arrive.
  EXPECT_EQ(Events(), (EventList{{0, P11SIM_EVENT_LABEL_CHANGED}}));
}

TEST_F(Extensions, LoginTimeoutIsKeptPerSlotWithinRange) {
  // Starts at a value other than the expected 0, so the check fails if the call writes nothing.
  CK_BYTE minutes = 99;
  ASSERT_EQ(aux->GetLoginTimeout(0, &minutes), CKR_OK);
  EXPECT_EQ(minutes, 0);
  ASSERT_EQ(aux->SetLoginTimeout(0, 240), CKR_OK);
  EXPECT_EQ(aux->SetLoginTimeout(0, 241), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(aux->SetLoginTimeout(9, 5), CKR_SLOT_ID_INVALID);
  ASSERT_EQ(aux->GetLoginTimeout(0, &minutes), CKR_OK);
  // 240 is the highest accepted value. The refused 241 must leave it in place, and slot 1 must
  // keep its own 0.
  EXPECT_EQ(minutes, 240);
  ASSERT_EQ(aux->GetLoginTimeout(1, &minutes), CKR_OK);
  EXPECT_EQ(minutes, 0);
}

TEST_F(Extensions, IdleLoginExpiresOnceAfterTheTimeout) {
  // Five minutes are 300 seconds, so 290 idle seconds must not end the login.
  ASSERT_EQ(aux->SetLoginTimeout(0, 5), CKR_OK);
  CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  // Steps stay well clear of the limit, as real seconds pass as well.
  ASSERT_EQ(p11sim_advance_clock(290), CKR_OK);
  EXPECT_NE(aux->CheckLoginTimeout(0), CKR_OK);
  EXPECT_EQ(State(session), CKS_RW_USER_FUNCTIONS);  // activity: the idle time starts again
  ASSERT_EQ(p11sim_advance_clock(290), CKR_OK);
  // 580 seconds have passed since the login but only 290 since the last activity. The check itself
  // doesn't count as activity, so the next 10 seconds complete the 300.
  EXPECT_NE(aux->CheckLoginTimeout(0), CKR_OK);
  ASSERT_EQ(p11sim_advance_clock(10), CKR_OK);
  // CKR_OK means that this call ended the login. It is reported once, so the next call must return
  // something else.
  EXPECT_EQ(aux->CheckLoginTimeout(0), CKR_OK);
  EXPECT_NE(aux->CheckLoginTimeout(0), CKR_OK);
  EXPECT_EQ(State(session), CKS_RW_PUBLIC_SESSION);
  EXPECT_EQ(Events(), (EventList{{0, P11SIM_EVENT_LOGIN_EXPIRED}}));
}

TEST_F(Extensions, ScaledMinutesAndZeroTimeout) {
  // A minute now lasts one second, so the timeout of 3 set below runs out after 3 seconds instead
  // of 180.
  ASSERT_EQ(p11sim_set_seconds_per_minute(1), CKR_OK);
  ASSERT_EQ(aux->SetLoginTimeout(0, 3), CKR_OK);
  CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  ASSERT_EQ(p11sim_advance_clock(3), CKR_OK);
  EXPECT_EQ(aux->CheckLoginTimeout(0), CKR_OK);
  ASSERT_EQ(aux->SetLoginTimeout(0, 0), CKR_OK);
  // This login can return CKR_OK only because the expiry really logged the user out.
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  // A timeout of 0 turns expiry off, so the user stays logged in however far the clock moves.
  ASSERT_EQ(p11sim_advance_clock(100000), CKR_OK);
  EXPECT_EQ(aux->CheckLoginTimeout(0), CKR_USER_ALREADY_LOGGED_IN);
}

TEST_F(Extensions, CallbackRegisteredOnceHoweverOftenItIsPassed) {
  // SetUp has already registered this callback, so it is now passed three times in all. One event
  // must still give one entry.
  aux->SetEventCallback(RecordEvent);
  aux->SetEventCallback(RecordEvent);
  // Slot 4 isn't in the demo scenario and 77 is an arbitrary code; both must arrive as given.
  ASSERT_EQ(p11sim_fire_event(4, 77), CKR_OK);
  EXPECT_EQ(Events(), (EventList{{4, 77}}));
}

TEST_F(Extensions, UnusedEntriesAreHarmless) {
  AuxReservedFn entries[] = {aux->reserved0, aux->reserved1, aux->reserved2, aux->reserved3, aux->reserved5,
                             aux->reserved6, aux->reserved7, aux->reserved8, aux->reserved9, aux->reserved10};
  for (AuxReservedFn entry : entries) {
    ASSERT_NE(entry, nullptr);
    entry();
  }
}

// A callback that reacts like the manager: it ends its login from the
// module's own thread.
CK_FUNCTION_LIST* reactingList = nullptr;
// The callback has no parameter for context, so what it needs is kept in globals.
CK_SESSION_HANDLE reactingSession = 0;
// Starts with a code the test doesn't expect, so a callback that never ran is noticed.
CK_RV reactionResult = CKR_GENERAL_ERROR;

void LogOutOnEvent(CK_SLOT_ID, uint32_t*) {
  reactingList->C_Logout(reactingSession);
  reactionResult = reactingList->C_CloseSession(reactingSession);
}

TEST_F(Extensions, CallbackMayCallBackIntoTheModule) {
  reactingList = p11;
  reactingSession = Open();
  ASSERT_EQ(Login(reactingSession, CKU_USER, kUserPin), CKR_OK);
  // Passing null removes RecordEvent, which SetUp had registered, and leaves LogOutOnEvent as the
  // only callback.
  aux->SetEventCallback(nullptr);
  aux->SetEventCallback(LogOutOnEvent);
  ASSERT_EQ(p11sim_command("init 0 Wiped", nullptr, 0), CKR_OK);
  // Waits for the callback to finish before its result is read. A module that held its lock during
  // delivery would hang here.
  p11sim_flush_events();
  // The outside initialisation already closed the session.
  EXPECT_EQ(reactionResult, CKR_SESSION_HANDLE_INVALID);
}

}  // namespace
}  // namespace p11sim_test
