// SPDX-License-Identifier: Apache-2.0
// The extension table: token name, the module's callback, idle logins.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "common/idle_clock.h"
#include "event_recorder.h"
#include "extensions/aux_function_list.h"
#include "interface/card_status.h"
#include "module_fixture.h"

namespace p11_test {
namespace {

// The time the tests pretend has passed. It is not reset between tests, so the fake clock only
// moves forward, and tests rely on differences, not on absolute values.
std::atomic<std::chrono::steady_clock::duration> g_elapsed{};
tkrvx::IdleTime FakeNow() { return tkrvx::IdleTime{} + g_elapsed.load(); }

// Adds three things to the one-token fixture: the extension table, a clock that moves only when a
// test calls Pass, and a callback that records the module's events for Heard and Recorded.
class ExtensionTest : public OneTokenTest {
 protected:
  void SetUp() override {
    OneTokenTest::SetUp();
    // Events left by an earlier test could otherwise satisfy this test's Heard.
    ClearEvents();
    ASSERT_EQ(E_GetAuxFunctionList(&aux), CKR_OK);
    tkrvx::SetIdleClock(FakeNow);
    aux->SetEventCallback(RecordEvent);
  }

  void TearDown() override {
    // The fake clock stays in place until the base class has finished its work, and only then is
    // it withdrawn.
    OneTokenTest::TearDown();
    tkrvx::SetIdleClock(nullptr);
  }

  // Load and store are two steps, which is enough because only the test's own thread moves the
  // time.
  static void Pass(std::chrono::seconds time) { g_elapsed = g_elapsed.load() + time; }

  CK_RV Rename(CK_SLOT_ID slot, std::string label) {
    // A token label is a field of 32 characters, filled with blanks and without a terminating
    // zero. A longer name would be cut to fit.
    label.resize(32, ' ');
    return aux->SetTokenName(slot, 1, nullptr, 0, reinterpret_cast<CK_UTF8CHAR*>(label.data()));
  }

  AuxFunctionList* aux = nullptr;
};

TEST_F(ExtensionTest, TheTableHasTheFiveEntriesAtTheirPlaces) {
  AuxFunctionList* again = nullptr;
  ASSERT_EQ(E_GetAuxFunctionList(&again), CKR_OK);
  EXPECT_EQ(again, aux);
  EXPECT_EQ(E_GetAuxFunctionList(nullptr), CKR_ARGUMENTS_BAD);
  // Reads the table as an array of pointers, so that places as well as presence are checked. Index
  // 4 and indexes 11 to 14 make up the five entries, and the others must be null.
  const auto* entries = reinterpret_cast<void* const*>(aux);
  for (size_t i = 0; i < sizeof(AuxFunctionList) / sizeof(void*); ++i) {
    const bool used = i == 4 || (i >= 11 && i <= 14);
    EXPECT_EQ(entries[i] != nullptr, used) << "entry " << i;
  }
}

TEST_F(ExtensionTest, RenamingNeedsALoginAndIsAnnounced) {
  const CK_SESSION_HANDLE session = Open(1);
  EXPECT_EQ(Rename(1, "Nobody's"), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  EXPECT_EQ(Rename(1, "Alice's key"), CKR_OK);
  EXPECT_EQ(Text(TokenInfo(1).label), "Alice's key");
  EXPECT_TRUE(Heard({1, 11}));
  EXPECT_EQ(aux->SetTokenName(1, 1, nullptr, 0, nullptr), CKR_ARGUMENTS_BAD);
  // Slot 2 exists but holds no token, while slot 9 does not exist, and the two get different
  // answers.
  EXPECT_EQ(Rename(2, "Empty"), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(Rename(9, "None"), CKR_SLOT_ID_INVALID);
}

TEST_F(ExtensionTest, LoginTimeoutIsKeptPerSlotWithinRange) {
  // Starts at a value that is not the default, so the 0 below shows that the call wrote it.
  CK_BYTE minutes = 99;
  EXPECT_EQ(aux->GetLoginTimeout(1, &minutes), CKR_OK);
  EXPECT_EQ(minutes, 0);
  EXPECT_EQ(aux->SetLoginTimeout(1, 240), CKR_OK);
  EXPECT_EQ(aux->SetLoginTimeout(2, 5), CKR_OK);
  // 240 is the highest value accepted. The refused 241 must leave the earlier setting as it was,
  // which the next read confirms.
  EXPECT_EQ(aux->SetLoginTimeout(1, 241), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(aux->GetLoginTimeout(1, &minutes), CKR_OK);
  EXPECT_EQ(minutes, 240);
  EXPECT_EQ(aux->GetLoginTimeout(2, &minutes), CKR_OK);
  EXPECT_EQ(minutes, 5);
  EXPECT_EQ(aux->GetLoginTimeout(1, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(aux->SetLoginTimeout(0, 5), CKR_SLOT_ID_INVALID);
}

TEST_F(ExtensionTest, AnIdleLoginEndsAndIsReportedOnce) {
  ASSERT_EQ(aux->SetLoginTimeout(1, 2), CKR_OK);
  const CK_SESSION_HANDLE session = Open(1);
  // The check has three answers: CKR_USER_NOT_LOGGED_IN when there is no login,
  // CKR_USER_ALREADY_LOGGED_IN while one lasts, and CKR_OK once when idleness has ended it.
  EXPECT_EQ(aux->CheckLoginTimeout(1), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  Pass(std::chrono::seconds(100));
  // A call that uses the login starts the idle time again.
  ASSERT_EQ(SetPin(session, kUserPin, "5678"), CKR_OK);
  Pass(std::chrono::seconds(100));
  // 200 seconds after the login, but only 100 after the PIN change, so the limit of 120 is not
  // reached.
  EXPECT_EQ(aux->CheckLoginTimeout(1), CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(State(session), CKS_RW_USER_FUNCTIONS);
  Pass(std::chrono::seconds(20));
  // 100 + 20 seconds reach the limit exactly, and that already counts as idle. It also shows that
  // the check and the session query above did not restart the idle time.
  EXPECT_EQ(aux->CheckLoginTimeout(1), CKR_OK);
  EXPECT_EQ(aux->CheckLoginTimeout(1), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(State(session), CKS_RW_PUBLIC_SESSION);
  EXPECT_TRUE(Heard({1, 4108}));
}

// Whichever call notices the idle login first ends it; the check still
// reports it once.
TEST_F(ExtensionTest, AnExpiryNoticedByAnotherCallIsStillReported) {
  ASSERT_EQ(aux->SetLoginTimeout(1, 1), CKR_OK);
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_SO, kSoPin), CKR_OK);
  Pass(std::chrono::seconds(60));
  // At 60 seconds the one-minute limit is reached, so this call finds the login expired and is
  // refused, although the session had logged in as SO.
  EXPECT_EQ(InitPin(session, "2468"), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(aux->CheckLoginTimeout(1), CKR_OK);
  EXPECT_EQ(aux->CheckLoginTimeout(1), CKR_USER_NOT_LOGGED_IN);
}

TEST_F(ExtensionTest, WithoutATimeoutALoginStays) {
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  Pass(std::chrono::hours(10));
  // The timeout is 0 unless set, and that means no limit, not immediate expiry.
  EXPECT_EQ(aux->CheckLoginTimeout(1), CKR_USER_ALREADY_LOGGED_IN);
}

TEST_F(ExtensionTest, ALoginEndedByRemovalIsAnnounced) {
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  ASSERT_EQ(usbsim_remove_token(token->StatePath().c_str()), 0);
  EXPECT_EQ(Slots(true), std::vector<CK_SLOT_ID>{});
  EXPECT_TRUE(Heard({1, 4108}));
  // With the token gone, its absence is reported and not the state of the login.
  EXPECT_EQ(aux->CheckLoginTimeout(1), CKR_TOKEN_NOT_PRESENT);
}

// The card's verified state of a PIN is shared by every process using the
// token: when another one ends it, the module's login on it ends at the next
// call, and the application hears whose login it was.
struct LostLoginCase {
  const char* name;
  CK_USER_TYPE user;
  const char* pin;
  uint8_t pinRef;  // the other process ends its verified state: VERIFY FF without data
  // The event expected for this user: 2 for the user's login, 3 for the SO's.
  uint32_t code;
};

class LostLogin : public ExtensionTest, public ::testing::WithParamInterface<LostLoginCase> {};

TEST_P(LostLogin, IsEndedAndAnnouncedAtTheNextCall) {
  const LostLoginCase& c = GetParam();
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, c.user, c.pin), CKR_OK);
  EXPECT_EQ(aux->CheckLoginTimeout(1), CKR_USER_ALREADY_LOGGED_IN);
  // Sent straight to the card, past the module, which can learn of it only by asking the card.
  ASSERT_EQ(CardStatus(*token, {0x00, 0x20, 0xFF, c.pinRef}), card::kSwSuccess);
  // The answer is not CKR_OK, which is kept for logins that ended by idleness.
  EXPECT_EQ(aux->CheckLoginTimeout(1), CKR_USER_NOT_LOGGED_IN);
  EXPECT_TRUE(Heard({1, c.code}));
  EXPECT_EQ(State(session), CKS_RW_PUBLIC_SESSION);
  // Logging in again must work, so the lost login may leave nothing behind in the module.
  EXPECT_EQ(Login(session, c.user, c.pin), CKR_OK);
  EXPECT_EQ(State(session), c.user == CKU_SO ? CKS_RW_SO_FUNCTIONS : CKS_RW_USER_FUNCTIONS);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostLogin,
                         ::testing::Values(LostLoginCase{"User", CKU_USER, kUserPin, 0, 2},
                                           LostLoginCase{"So", CKU_SO, kSoPin, 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The other PIN's state, or the module's own logout, is no lost login.
TEST_F(ExtensionTest, ALoginTheCardStillHoldsStays) {
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  // Reference 1 is the SO's PIN, while the user is the one logged in.
  ASSERT_EQ(CardStatus(*token, {0x00, 0x20, 0xFF, 0x01}), card::kSwSuccess);
  EXPECT_EQ(aux->CheckLoginTimeout(1), CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(State(session), CKS_RW_USER_FUNCTIONS);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  ASSERT_EQ(Rename(1, "Heard"), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(Login(session, CKU_SO, kSoPin), CKR_OK);
  ASSERT_EQ(Rename(1, "Heard"), CKR_OK);
  // Events come in order: the rename's came after any lost login's would have.
  EXPECT_TRUE(Heard({1, 11}));
  EXPECT_FALSE(Recorded({1, 2}));
  EXPECT_FALSE(Recorded({1, 3}));
}

// An application may finalise the module from its callback, on the module's
// own callback thread.
void FinalizeFromTheCallback(CK_SLOT_ID slot, uint32_t* code) {
  CK_FUNCTION_LIST* p11 = nullptr;
  C_GetFunctionList(&p11);
  const CK_RV rv = p11->C_Finalize(nullptr);
  // The event's code is passed on only if C_Finalize succeeded, otherwise 0. Hearing the original
  // code therefore proves both that the event arrived and that finalising worked inside the
  // callback.
  uint32_t finalized = rv == CKR_OK ? *code : 0;
  RecordEvent(slot, &finalized);
}

TEST_F(ExtensionTest, TheCallbackMayFinalizeTheModule) {
  // Takes the place of the recorder set in SetUp. The new callback calls RecordEvent itself, so
  // Heard still works.
  aux->SetEventCallback(FinalizeFromTheCallback);
  ASSERT_EQ(Login(Open(1), CKU_USER, kUserPin), CKR_OK);
  ASSERT_EQ(Rename(1, "Last words"), CKR_OK);
  // The event is recorded after C_Finalize has returned, so once it is heard the module is already
  // finalised for the call below.
  EXPECT_TRUE(Heard({1, 11}));
  CK_INFO info{};
  EXPECT_EQ(p11->C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED);
}

}  // namespace
}  // namespace p11_test
