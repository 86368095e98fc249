// SPDX-License-Identifier: Apache-2.0
#include "module_fixture.h"

namespace p11sim_test {
namespace {

using SessionsLogin = ModuleTest;

TEST_F(SessionsLogin, SessionStatesFollowLogin) {
  // Open without arguments gives a read-write session; passing CKF_SERIAL_SESSION alone gives a
  // read-only one.
  CK_SESSION_HANDLE rw = Open();
  CK_SESSION_HANDLE ro = Open(CKF_SERIAL_SESSION);
  EXPECT_EQ(State(rw), CKS_RW_PUBLIC_SESSION);
  EXPECT_EQ(State(ro), CKS_RO_PUBLIC_SESSION);
  ASSERT_EQ(Login(rw, CKU_USER, kUserPin), CKR_OK);
  // A login belongs to the application, so every session of the token sees it.
  EXPECT_EQ(State(rw), CKS_RW_USER_FUNCTIONS);
  EXPECT_EQ(State(ro), CKS_RO_USER_FUNCTIONS);
  // The login was made through the other session, yet a logout through this one ends it for both.
  ASSERT_EQ(p11->C_Logout(ro), CKR_OK);
  EXPECT_EQ(State(rw), CKS_RW_PUBLIC_SESSION);
}

TEST_F(SessionsLogin, OpenSessionChecksFlagsAndSlot) {
  CK_SESSION_HANDLE session = 0;
  // Each call breaks one rule: the mandatory CKF_SERIAL_SESSION flag is missing, then slot 1
  // exists but is empty, then slot 5 does not exist.
  EXPECT_EQ(p11->C_OpenSession(0, CKF_RW_SESSION, nullptr, nullptr, &session), CKR_SESSION_PARALLEL_NOT_SUPPORTED);
  EXPECT_EQ(p11->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(p11->C_OpenSession(5, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_SLOT_ID_INVALID);
  EXPECT_EQ(p11->C_CloseSession(12345), CKR_SESSION_HANDLE_INVALID);
}

TEST_F(SessionsLogin, LoginErrorsOfTheStandard) {
  CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(p11->C_Logout(session), CKR_USER_NOT_LOGGED_IN);
  // 7 is not a user type that PKCS #11 defines.
  EXPECT_EQ(Login(session, 7, kUserPin), CKR_USER_TYPE_INVALID);
  // Two characters are below the minimum of four, which is reported as a length error and not as a
  // wrong PIN.
  EXPECT_EQ(Login(session, CKU_USER, "12"), CKR_PIN_LEN_RANGE);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  // Logging in twice has two codes: one for the same user again, the other for a different user
  // while the first is still logged in.
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(Login(session, CKU_SO, kSoPin), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
}

TEST_F(SessionsLogin, SoLoginRefusedWhileReadOnlySessionExists) {
  CK_SESSION_HANDLE rw = Open();
  CK_SESSION_HANDLE ro = Open(CKF_SERIAL_SESSION);
  // PKCS #11 has no read-only SO state, so the SO cannot log in while a read-only session is open.
  // The end of this test checks the reverse order, where a read-only session is refused during an
  // SO login.
  EXPECT_EQ(Login(rw, CKU_SO, kSoPin), CKR_SESSION_READ_ONLY_EXISTS);
  ASSERT_EQ(p11->C_CloseSession(ro), CKR_OK);
  ASSERT_EQ(Login(rw, CKU_SO, kSoPin), CKR_OK);
  EXPECT_EQ(State(rw), CKS_RW_SO_FUNCTIONS);
  CK_SESSION_HANDLE another = 0;
  EXPECT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &another), CKR_SESSION_READ_WRITE_SO_EXISTS);
}

// One row per kind of user: the right PIN and the three token flags that report on that user's
// tries.
struct PinCase {
  CK_USER_TYPE user;
  std::string pin;
  CK_FLAGS countLow, finalTry, locked;
};

class PinCounters : public ModuleTest, public ::testing::WithParamInterface<PinCase> {};

// The token allows three wrong tries. One sets the low flag, a good login clears it, two in a row
// add the final-try flag, and the third leaves just the locked flag.
TEST_P(PinCounters, WrongPinsLowerTheCounterUntilLocked) {
  const PinCase& c = GetParam();
  CK_SESSION_HANDLE session = Open();
  // The mask hides unrelated token flags, so the comparisons below are exact for this user's
  // counter.
  CK_FLAGS all = c.countLow | c.finalTry | c.locked;
  EXPECT_EQ(TokenInfo().flags & all, 0u);
  // Eight digits lie within the length limits of 4 to 16, so the attempt reaches the PIN
  // comparison and counts as a failure.
  EXPECT_EQ(Login(session, c.user, "99999999"), CKR_PIN_INCORRECT);
  EXPECT_EQ(TokenInfo().flags & all, c.countLow);
  // A correct PIN restores the counter.
  ASSERT_EQ(Login(session, c.user, c.pin), CKR_OK);
  // Without this logout the next attempts would be refused because a user is already logged in,
  // before any PIN was counted.
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  EXPECT_EQ(TokenInfo().flags & all, 0u);
  EXPECT_EQ(Login(session, c.user, "99999999"), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, c.user, "99999999"), CKR_PIN_INCORRECT);
  EXPECT_EQ(TokenInfo().flags & all, c.countLow | c.finalTry);
  EXPECT_EQ(Login(session, c.user, "99999999"), CKR_PIN_INCORRECT);
  EXPECT_EQ(TokenInfo().flags & all, c.locked);
  // A locked PIN is refused even when it is right, so a good login can no longer reset the
  // counter.
  EXPECT_EQ(Login(session, c.user, c.pin), CKR_PIN_LOCKED);
}

INSTANTIATE_TEST_SUITE_P(
    UserAndSo, PinCounters,
    ::testing::Values(PinCase{CKU_USER, kUserPin, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED},
                      PinCase{CKU_SO, kSoPin, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED}));

TEST_F(SessionsLogin, ClosingTheLastSessionEndsTheLogin) {
  CK_SESSION_HANDLE first = Open();
  CK_SESSION_HANDLE second = Open();
  ASSERT_EQ(Login(first, CKU_USER, kUserPin), CKR_OK);
  // The session that logged in is closed, but the login lasts because another session of the token
  // is still open.
  ASSERT_EQ(p11->C_CloseSession(first), CKR_OK);
  EXPECT_EQ(State(second), CKS_RW_USER_FUNCTIONS);
  ASSERT_EQ(p11->C_CloseAllSessions(0), CKR_OK);
  CK_SESSION_HANDLE third = Open();
  // A new session starts out public, which shows that the login ended with the last session and
  // did not wait for a logout.
  EXPECT_EQ(State(third), CKS_RW_PUBLIC_SESSION);
}

TEST_F(SessionsLogin, UserChangesOwnPin) {
  CK_SESSION_HANDLE session = Open();
  std::string newPin = "5678";
  // Nobody is logged in, so C_SetPIN acts on the user PIN. The lengths are written out, so
  // kUserPin must have exactly four characters.
  EXPECT_EQ(p11->C_SetPIN(session, Pin(kUserPin), 4, Pin("12"), 2), CKR_PIN_LEN_RANGE);
  EXPECT_EQ(p11->C_SetPIN(session, Pin("0000"), 4, Pin(newPin), 4), CKR_PIN_INCORRECT);
  ASSERT_EQ(p11->C_SetPIN(session, Pin(kUserPin), 4, Pin(newPin), 4), CKR_OK);
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, newPin), CKR_OK);
  CK_SESSION_HANDLE ro = Open(CKF_SERIAL_SESSION);
  // The PIN is right and the user is logged in, so the refusal can only come from the read-only
  // session.
  EXPECT_EQ(p11->C_SetPIN(ro, Pin(newPin), 4, Pin(kUserPin), 4), CKR_SESSION_READ_ONLY);
}

TEST_F(SessionsLogin, SoChangesSoPinAndUnblocksUser) {
  CK_SESSION_HANDLE session = Open();
  for (int i = 0; i < 3; ++i) Login(session, CKU_USER, "0000");
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_PIN_LOCKED);
  // C_InitPIN is reserved for the SO, so it is refused in a public session.
  EXPECT_EQ(p11->C_InitPIN(session, Pin("4321"), 4), CKR_USER_NOT_LOGGED_IN);
  // The SO can still log in because the two PINs have separate counters, and only the user's is
  // used up.
  ASSERT_EQ(Login(session, CKU_SO, kSoPin), CKR_OK);
  // During an SO login C_SetPIN changes the SO PIN and leaves the user PIN alone, whereas
  // C_InitPIN below sets the user's.
  ASSERT_EQ(p11->C_SetPIN(session, Pin(kSoPin), 8, Pin("11112222"), 8), CKR_OK);
  ASSERT_EQ(p11->C_InitPIN(session, Pin("4321"), 4), CKR_OK);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  EXPECT_EQ(TokenInfo().flags & CKF_USER_PIN_LOCKED, 0u);
  EXPECT_EQ(Login(session, CKU_USER, "4321"), CKR_OK);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  EXPECT_EQ(Login(session, CKU_SO, "11112222"), CKR_OK);
}

TEST_F(SessionsLogin, InitTokenNeedsNoSessionsAndTheSoPin) {
  CK_SESSION_HANDLE session = Open();
  auto label = p11sim::MakeLabel("Fresh Token");
  // Initialising is refused while any session is open, even with the right SO PIN.
  EXPECT_EQ(p11->C_InitToken(0, Pin(kSoPin), 8, label.data()), CKR_SESSION_EXISTS);
  ASSERT_EQ(p11->C_CloseAllSessions(0), CKR_OK);
  EXPECT_EQ(p11->C_InitToken(0, Pin("00000000"), 8, label.data()), CKR_PIN_INCORRECT);
  ASSERT_EQ(p11->C_InitToken(0, Pin(kSoPin), 8, label.data()), CKR_OK);
  CK_TOKEN_INFO info = TokenInfo();
  // The label field is 32 bytes, padded with blanks and without a terminating zero, so it is
  // compared as a range.
  EXPECT_EQ(std::string(info.label, info.label + 32), std::string(label.begin(), label.end()));
  EXPECT_EQ(info.flags & CKF_USER_PIN_INITIALIZED, 0u);
  // The failed attempt before the good one no longer counts.
  EXPECT_EQ(info.flags & CKF_SO_PIN_COUNT_LOW, 0u);
  session = Open();
  // Initialising removed the user PIN, which has its own code, distinct from that of a wrong PIN.
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_USER_PIN_NOT_INITIALIZED);
}

TEST_F(SessionsLogin, BlankTokenTakesItsFirstSoPinFromInitToken) {
  ASSERT_EQ(p11sim_insert_token(1), CKR_OK);
  CK_SESSION_HANDLE session = 0;
  ASSERT_EQ(p11->C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), CKR_OK);
  // A blank token has no SO PIN yet, so no PIN can match, not even the usual one.
  EXPECT_EQ(Login(session, CKU_SO, kSoPin), CKR_PIN_INCORRECT);
  ASSERT_EQ(p11->C_CloseSession(session), CKR_OK);
  auto label = p11sim::MakeLabel("Second");
  // With no SO PIN to check against, the one given here becomes the token's SO PIN, as the login
  // at the end confirms.
  ASSERT_EQ(p11->C_InitToken(1, Pin("abcdef"), 6, label.data()), CKR_OK);
  EXPECT_TRUE(TokenInfo(1).flags & CKF_TOKEN_INITIALIZED);
  ASSERT_EQ(p11->C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), CKR_OK);
  EXPECT_EQ(Login(session, CKU_SO, "abcdef"), CKR_OK);
}

}  // namespace
}  // namespace p11sim_test
