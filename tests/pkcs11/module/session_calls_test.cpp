// SPDX-License-Identifier: Apache-2.0
// Sessions, login and PIN change against the card's PINs and retry counters.
#include <string>
#include <vector>

#include "module_fixture.h"

namespace p11_test {
namespace {

using SessionTest = OneTokenTest;

TEST_F(SessionTest, OpenCloseAndTheirStates) {
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  // PKCS#11 demands CKF_SERIAL_SESSION in every call, so a read-write flag alone is refused.
  EXPECT_EQ(p11->C_OpenSession(1, CKF_RW_SESSION, nullptr, nullptr, &session), CKR_SESSION_PARALLEL_NOT_SUPPORTED);
  EXPECT_EQ(p11->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr), CKR_ARGUMENTS_BAD);
  // Slot 2 exists but holds no token, while slot 9 does not exist; the two get different answers.
  // C_CloseAllSessions makes the same difference below with slots 2 and 0.
  EXPECT_EQ(p11->C_OpenSession(2, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(p11->C_OpenSession(9, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_SLOT_ID_INVALID);

  const CK_SESSION_HANDLE readOnly = Open(1, CKF_SERIAL_SESSION);
  const CK_SESSION_HANDLE readWrite = Open(1);
  EXPECT_NE(readOnly, readWrite);
  CK_SESSION_INFO info{};
  ASSERT_EQ(p11->C_GetSessionInfo(readOnly, &info), CKR_OK);
  EXPECT_EQ(info.slotID, 1u);
  EXPECT_EQ(info.state, CKS_RO_PUBLIC_SESSION);
  // The flags come back without CKF_RW_SESSION, matching the read-only state above.
  EXPECT_EQ(info.flags, CKF_SERIAL_SESSION);
  EXPECT_EQ(State(readWrite), CKS_RW_PUBLIC_SESSION);
  EXPECT_EQ(p11->C_GetSessionInfo(readOnly, nullptr), CKR_ARGUMENTS_BAD);

  EXPECT_EQ(p11->C_CloseSession(readOnly), CKR_OK);
  EXPECT_EQ(p11->C_CloseSession(readOnly), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(p11->C_GetSessionInfo(readOnly, &info), CKR_SESSION_HANDLE_INVALID);
  const CK_SESSION_HANDLE later = Open(1);
  // The handle just closed is not given out again, so an application that kept it does not reach
  // the new session by mistake.
  EXPECT_NE(later, readOnly);

  // Two sessions are open at this point, readWrite and later, and both must be gone afterwards.
  EXPECT_EQ(p11->C_CloseAllSessions(1), CKR_OK);
  EXPECT_EQ(p11->C_GetSessionInfo(readWrite, &info), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(p11->C_GetSessionInfo(later, &info), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(p11->C_CloseAllSessions(2), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(p11->C_CloseAllSessions(0), CKR_SLOT_ID_INVALID);
}

// One login attempt from a fresh token, with the answer and both retry counters it must leave. The
// low hex digit of a counter falls by one for a wrong PIN, from 0x33 to 0x32 for the user and from
// 0x55 to 0x54 for the security officer.
struct LoginCase {
  const char* name;
  CK_USER_TYPE user;
  const char* pin;  // nullptr: a null pointer of length 4
  CK_RV expected;
  uint8_t userCounter;  // the card's counters afterwards
  uint8_t soCounter;
};

class LoginCases : public SessionTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginCases, AnswerAsTheCardDecides) {
  const LoginCase& c = GetParam();
  const CK_SESSION_HANDLE session = Open(1);
  // The null case calls C_Login itself, to pass a null pointer together with a length that would
  // otherwise be acceptable.
  const CK_RV rv = c.pin != nullptr ? Login(session, c.user, c.pin) : p11->C_Login(session, c.user, nullptr, 4);
  EXPECT_EQ(rv, c.expected);
  EXPECT_EQ(Counter(*token, 0), c.userCounter);
  EXPECT_EQ(Counter(*token, 1), c.soCounter);
  // A refused login must leave the session public, and a good one must give the state of the user
  // type that logged in.
  const CK_STATE expected = rv != CKR_OK       ? CKS_RW_PUBLIC_SESSION
                            : c.user == CKU_SO ? CKS_RW_SO_FUNCTIONS
                                               : CKS_RW_USER_FUNCTIONS;
  EXPECT_EQ(State(session), expected);
}

// UserPinAsSo shows that the user type picks the counter: the user's PIN tried as the security
// officer's costs an SO try, 0x55 to 0x54, and leaves the user's at 0x33. The lambda names each
// test after its case, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LoginCases,
                         ::testing::Values(LoginCase{"User", CKU_USER, kUserPin, CKR_OK, 0x33, 0x55},
                                           LoginCase{"SecurityOfficer", CKU_SO, kSoPin, CKR_OK, 0x33, 0x55},
                                           LoginCase{"WrongUserPin", CKU_USER, "4321", CKR_PIN_INCORRECT, 0x32, 0x55},
                                           LoginCase{"WrongSoPin", CKU_SO, "87654321", CKR_PIN_INCORRECT, 0x33, 0x54},
                                           LoginCase{"UserPinAsSo", CKU_SO, kUserPin, CKR_PIN_INCORRECT, 0x33, 0x54},
                                           // Too short or too long never reaches the card: no try is lost.
                                           LoginCase{"TooShort", CKU_USER, "123", CKR_PIN_LEN_RANGE, 0x33, 0x55},
                                           LoginCase{"TooLong", CKU_SO, "12345678901234567", CKR_PIN_LEN_RANGE, 0x33,
                                                     0x55},
                                           LoginCase{"NullPin", CKU_USER, nullptr, CKR_ARGUMENTS_BAD, 0x33, 0x55},
                                           LoginCase{"UnknownUserType", 7, kUserPin, CKR_USER_TYPE_INVALID, 0x33, 0x55},
                                           LoginCase{"ContextSpecific", CKU_CONTEXT_SPECIFIC, kUserPin,
                                                     CKR_OPERATION_NOT_INITIALIZED, 0x33, 0x55}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user counter goes 0x33, 0x32, 0x31, 0x30. The third wrong PIN is already answered with
// CKR_PIN_LOCKED instead of CKR_PIN_INCORRECT, as it uses up the last try.
TEST_F(SessionTest, WrongPinsBlockTheUserPinTryByTry) {
  const CK_SESSION_HANDLE session = Open(1);
  const struct {
    CK_RV rv;
    CK_FLAGS pinFlags;
  } steps[] = {{CKR_PIN_INCORRECT, CKF_USER_PIN_COUNT_LOW},
               {CKR_PIN_INCORRECT, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY},
               {CKR_PIN_LOCKED, CKF_USER_PIN_LOCKED}};
  // Masks out the token's other flags. Comparing all three PIN flags at once also shows that the
  // locked step no longer reports the low count or the final try.
  const CK_FLAGS pinFlags = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;
  for (const auto& step : steps) {
    EXPECT_EQ(Login(session, CKU_USER, "0000"), step.rv);
    EXPECT_EQ(TokenInfo(1).flags & pinFlags, step.pinFlags);
  }
  // Once the PIN is blocked the right one is refused as well, and the counter stays at 0x30.
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_PIN_LOCKED);
  EXPECT_EQ(Counter(*token, 0), 0x30);
  EXPECT_EQ(State(session), CKS_RW_PUBLIC_SESSION);
}

TEST_F(SessionTest, ARightPinRestoresTheTries) {
  const CK_SESSION_HANDLE session = Open(1);
  EXPECT_EQ(Login(session, CKU_USER, "0000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  // The wrong PIN took the counter to 0x32; the right one sets it back to the full 0x33, and the
  // low-count flag goes with it.
  EXPECT_EQ(Counter(*token, 0), 0x33);
  EXPECT_EQ(TokenInfo(1).flags & CKF_USER_PIN_COUNT_LOW, 0u);
}

// The login belongs to the token, not to the session that made it: it shows in the read-only
// session, blocks a second login of either user type there, and can be ended from there for both.
TEST_F(SessionTest, OneLoginForAllSessionsOfTheToken) {
  const CK_SESSION_HANDLE first = Open(1);
  const CK_SESSION_HANDLE readOnly = Open(1, CKF_SERIAL_SESSION);
  ASSERT_EQ(Login(first, CKU_USER, kUserPin), CKR_OK);
  EXPECT_EQ(State(readOnly), CKS_RO_USER_FUNCTIONS);
  EXPECT_EQ(Login(readOnly, CKU_USER, kUserPin), CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(Login(readOnly, CKU_SO, kSoPin), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
  EXPECT_EQ(p11->C_Logout(readOnly), CKR_OK);
  EXPECT_EQ(State(first), CKS_RW_PUBLIC_SESSION);
  EXPECT_EQ(p11->C_Logout(first), CKR_USER_NOT_LOGGED_IN);
}

TEST_F(SessionTest, TheSecurityOfficerWorksInReadWriteSessionsOnly) {
  const CK_SESSION_HANDLE readWrite = Open(1);
  const CK_SESSION_HANDLE readOnly = Open(1, CKF_SERIAL_SESSION);
  // The right PIN is refused for the read-only session alone, as the security officer has no
  // read-only state. The same login succeeds once that session is closed.
  EXPECT_EQ(Login(readWrite, CKU_SO, kSoPin), CKR_SESSION_READ_ONLY_EXISTS);
  EXPECT_EQ(Counter(*token, 1), 0x55);
  ASSERT_EQ(p11->C_CloseSession(readOnly), CKR_OK);
  ASSERT_EQ(Login(readWrite, CKU_SO, kSoPin), CKR_OK);
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  // The rule holds the other way round too: while the security officer is logged in no read-only
  // session can be opened, but a new read-write one joins the login.
  EXPECT_EQ(p11->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_SESSION_READ_WRITE_SO_EXISTS);
  EXPECT_EQ(State(Open(1)), CKS_RW_SO_FUNCTIONS);
}

TEST_F(SessionTest, TheLastSessionClosedEndsTheLogin) {
  const CK_SESSION_HANDLE first = Open(1);
  const CK_SESSION_HANDLE second = Open(1);
  ASSERT_EQ(Login(first, CKU_USER, kUserPin), CKR_OK);
  ASSERT_EQ(p11->C_CloseSession(first), CKR_OK);
  // Closing the session that logged in does not end the login while another session is open.
  EXPECT_EQ(State(second), CKS_RW_USER_FUNCTIONS);
  ASSERT_EQ(p11->C_CloseSession(second), CKR_OK);
  EXPECT_EQ(State(Open(1)), CKS_RW_PUBLIC_SESSION);
  ASSERT_EQ(Login(Open(1), CKU_USER, kUserPin), CKR_OK);
  // The sessions opened inside the expressions above were not closed, so this call closes several
  // at once, and the login must end with them.
  ASSERT_EQ(p11->C_CloseAllSessions(1), CKR_OK);
  EXPECT_EQ(State(Open(1)), CKS_RW_PUBLIC_SESSION);
}

// What the card lets in, asked directly: the private data area opens to a
// verified user PIN only.
bool PrivateAreaOpen(const VirtualToken& token) {
  // Two SELECT commands and a READ BINARY of two bytes, sent straight to the card and not through
  // the module, so the answer reflects the card's own state. The order matters, since the read
  // applies to the file selected before it.
  const char* const commands[] = {"00A4040010A0000000038698070300000000000000", "00A4000002A002", "00B0000002"};
  std::string status;
  for (const char* command : commands) {
    const std::vector<uint8_t> apdu = tkr9k_test::Bytes(command);
    // Room for 256 data bytes and the two status bytes.
    uint8_t response[258];
    // Reset for each command, since the call takes the buffer size in len and leaves the response
    // length there.
    size_t len = sizeof response;
    if (usbsim_card_transmit(token.StatePath().c_str(), apdu.data(), apdu.size(), response, &len) != 0 || len < 2) {
      return false;
    }
    // The status is the last two bytes of a response. Each round overwrites it, so the read, sent
    // last, decides the result.
    status = tkr9k_test::Hex(response + len - 2, 2);
  }
  return status == "9000";
}

// The card keeps a verified PIN for every process: the module's logout ends
// it there too, however the login ends.
TEST_F(SessionTest, TheEndOfALoginEndsItOnTheCard) {
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  // Shows that the area does open during a login, without which the later checks for a closed one
  // would mean little.
  EXPECT_TRUE(PrivateAreaOpen(*token));
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  EXPECT_FALSE(PrivateAreaOpen(*token));

  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  // This is the only open session, so closing it ends the login without a call to C_Logout.
  ASSERT_EQ(p11->C_CloseSession(session), CKR_OK);
  EXPECT_FALSE(PrivateAreaOpen(*token));

  ASSERT_EQ(Login(Open(1), CKU_USER, kUserPin), CKR_OK);
  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
  // The check still works after C_Finalize, as it does not go through the module.
  EXPECT_FALSE(PrivateAreaOpen(*token));
  EXPECT_EQ(Counter(*token, 0), 0x33);
}

TEST_F(SessionTest, SetPinChangesTheUserPinWhenNobodyIsLoggedIn) {
  const CK_SESSION_HANDLE session = Open(1);
  // The old PIN is checked like a login, so a wrong one costs a try: 0x33 to 0x32. The successful
  // change further down restores it.
  EXPECT_EQ(SetPin(session, "0000", "5678"), CKR_PIN_INCORRECT);
  EXPECT_EQ(Counter(*token, 0), 0x32);
  EXPECT_EQ(SetPin(session, kUserPin, "567"), CKR_PIN_LEN_RANGE);
  EXPECT_EQ(SetPin(session, kUserPin, "5678"), CKR_OK);
  EXPECT_EQ(Counter(*token, 0), 0x33);
  // The change presents the right PIN to the card but must not leave the session logged in.
  EXPECT_EQ(State(session), CKS_RW_PUBLIC_SESSION);
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, "5678"), CKR_OK);
}

TEST_F(SessionTest, SetPinChangesTheLoggedInUsersPin) {
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  EXPECT_EQ(SetPin(session, kUserPin, "24681357"), CKR_OK);
  // The login outlasts the change, so the application need not log in again with the new PIN.
  EXPECT_EQ(State(session), CKS_RW_USER_FUNCTIONS);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  EXPECT_EQ(Login(session, CKU_USER, "24681357"), CKR_OK);
}

TEST_F(SessionTest, SetPinChangesTheSoPinWhenTheSoIsLoggedIn) {
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_SO, kSoPin), CKR_OK);
  // The user's PIN is right for the user but is checked here as the security officer's, because
  // the logged-in role decides which PIN is changed. The counters show it: 0x54 for the SO, still
  // 0x33 for the user.
  EXPECT_EQ(SetPin(session, kUserPin, "11112222"), CKR_PIN_INCORRECT);
  EXPECT_EQ(Counter(*token, 1), 0x54);
  EXPECT_EQ(Counter(*token, 0), 0x33);
  // The wrong PIN ended the SO's verified state on the card, and the login.
  EXPECT_EQ(State(session), CKS_RW_PUBLIC_SESSION);
  ASSERT_EQ(Login(session, CKU_SO, kSoPin), CKR_OK);
  EXPECT_EQ(SetPin(session, kSoPin, "11112222"), CKR_OK);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  // The old SO PIN is refused and the new one accepted, and the user's PIN still works at the end,
  // so the change touched the SO's alone.
  EXPECT_EQ(Login(session, CKU_SO, kSoPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_SO, "11112222"), CKR_OK);
  EXPECT_EQ(p11->C_Logout(session), CKR_OK);
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
}

TEST_F(SessionTest, SetPinNeedsAReadWriteSession) {
  const CK_SESSION_HANDLE session = Open(1, CKF_SERIAL_SESSION);
  // The old PIN is right and the new one long enough, so the read-only session is the sole reason
  // for the refusal.
  EXPECT_EQ(SetPin(session, kUserPin, "5678"), CKR_SESSION_READ_ONLY);
  EXPECT_EQ(Counter(*token, 0), 0x33);
  EXPECT_EQ(SetPin(CK_INVALID_HANDLE, kUserPin, "5678"), CKR_SESSION_HANDLE_INVALID);
}

}  // namespace
}  // namespace p11_test
