// SPDX-License-Identifier: Apache-2.0
// The administration dialogs' token operations against the stand-in module: where each
// stops, with what result, and the module calls it made on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/stand_in.h"
#include "token/slot_registry.h"
#include "token/token_session.h"

namespace {

using tokra::PinBytes;
using tokra::TokenOutcome;
using tokra::TokenStep;

constexpr CK_SLOT_ID kSlot = standin::kReadySlot;
constexpr const char kSoPin[] = "12345678";
constexpr const char kUserPin[] = "1234";
constexpr const char kNewPin[] = "4321";

PinBytes Pin(const char* text) { return {reinterpret_cast<const CK_UTF8CHAR*>(text), std::strlen(text)}; }

// Stands between the program and the stand-in: writes down every call that concerns
// sessions, logins and PINs, and makes the `faultCall`-th call of `faultFunction` fail
// with `faultRv` through the stand-in's own scripted faults.
struct CallRecorder {
  CK_FUNCTION_LIST_PTR module = nullptr;
  CK_FUNCTION_LIST list{};
  std::vector<std::string> calls;
  // Sessions by the order they were opened in: "s1", "s2", ...
  std::map<CK_SESSION_HANDLE, std::string> sessionNames;
  int sessionsOpened = 0;
  std::string faultFunction;
  int faultCall = 0;
  CK_RV faultRv = CKR_OK;
  std::map<std::string, int> callCounts;

  std::string Session(CK_SESSION_HANDLE session) const {
    const auto found = sessionNames.find(session);
    return found != sessionNames.end() ? found->second : std::to_string(session);
  }
  void Called(const char* function, const std::string& arguments) {
    calls.push_back(std::string(function) + "(" + arguments + ")");
    if (function == faultFunction && ++callCounts[function] == faultCall) {
      ASSERT_EQ(p11sim_fail_function(function, faultRv, 1), CKR_OK);
    }
  }
};

CallRecorder recorder;

std::string Text(const CK_UTF8CHAR* bytes, CK_ULONG length) {
  return bytes == nullptr ? "-" : std::string(reinterpret_cast<const char*>(bytes), length);
}
std::string User(CK_USER_TYPE user) { return user == CKU_SO ? "SO" : user == CKU_USER ? "USER" : "?"; }

CK_RV RecordOpenSession(CK_SLOT_ID slot, CK_FLAGS flags, void* application, CK_NOTIFY notify,
                        CK_SESSION_HANDLE_PTR session) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(flags));
  recorder.Called("C_OpenSession", std::to_string(slot) + ", " + hex);
  const CK_RV rv = recorder.module->C_OpenSession(slot, flags, application, notify, session);
  if (rv == CKR_OK) recorder.sessionNames[*session] = "s" + std::to_string(++recorder.sessionsOpened);
  return rv;
}
CK_RV RecordCloseSession(CK_SESSION_HANDLE session) {
  recorder.Called("C_CloseSession", recorder.Session(session));
  return recorder.module->C_CloseSession(session);
}
CK_RV RecordCloseAllSessions(CK_SLOT_ID slot) {
  recorder.Called("C_CloseAllSessions", std::to_string(slot));
  return recorder.module->C_CloseAllSessions(slot);
}
CK_RV RecordLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  recorder.Called("C_Login", recorder.Session(session) + ", " + User(user) + ", " + Text(pin, length));
  return recorder.module->C_Login(session, user, pin, length);
}
CK_RV RecordLogout(CK_SESSION_HANDLE session) {
  recorder.Called("C_Logout", recorder.Session(session));
  return recorder.module->C_Logout(session);
}
CK_RV RecordSetPin(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
                   CK_ULONG newLength) {
  recorder.Called("C_SetPIN",
                  recorder.Session(session) + ", " + Text(oldPin, oldLength) + ", " + Text(newPin, newLength));
  return recorder.module->C_SetPIN(session, oldPin, oldLength, newPin, newLength);
}
CK_RV RecordInitPin(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  recorder.Called("C_InitPIN", recorder.Session(session) + ", " + Text(pin, length));
  return recorder.module->C_InitPIN(session, pin, length);
}
CK_RV RecordInitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG length, CK_UTF8CHAR_PTR label) {
  recorder.Called("C_InitToken", std::to_string(slot) + ", " + Text(pin, length) + ", " + Text(label, 32));
  return recorder.module->C_InitToken(slot, pin, length, label);
}
CK_RV RecordGetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  recorder.Called("C_GetTokenInfo", std::to_string(slot));
  return recorder.module->C_GetTokenInfo(slot, info);
}

// One run of an operation: the PIN entered first, the fault, and what must come of it.
struct StepCase {
  const char* name;
  const char* pin;
  const char* faultFunction;  // nullptr: no fault
  int faultCall;
  CK_RV faultRv;
  TokenStep step;
  CK_RV rv;
  std::size_t callsMade;  // of the calls of the successful run, in that order
  std::vector<std::string> callsAfter;
};
constexpr std::size_t kAllCalls = static_cast<std::size_t>(-1);

// Test names and failure reports show the case by its name.
void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

std::string CaseName(const testing::TestParamInfo<StepCase>& info) { return info.param.name; }

class TokenSession : public testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    if (HasFatalFailure()) return;
    recorder = CallRecorder{};
    recorder.module = tokra::ProcessFunctionList();
    recorder.list = *recorder.module;
    recorder.list.C_OpenSession = RecordOpenSession;
    recorder.list.C_CloseSession = RecordCloseSession;
    recorder.list.C_CloseAllSessions = RecordCloseAllSessions;
    recorder.list.C_Login = RecordLogin;
    recorder.list.C_Logout = RecordLogout;
    recorder.list.C_SetPIN = RecordSetPin;
    recorder.list.C_InitPIN = RecordInitPin;
    recorder.list.C_InitToken = RecordInitToken;
    recorder.list.C_GetTokenInfo = RecordGetTokenInfo;
    tokra::SetProcessFunctionList(&recorder.list);
    ASSERT_TRUE(registry.EnumerateSlots());
    record = registry.Find(kSlot);
    ASSERT_NE(record, nullptr);
    // The dialogs start from a slot the user may be logged in on.
    ASSERT_EQ(record->Login(Pin(kUserPin).data(), Pin(kUserPin).size()), CKR_OK);
    recorder.calls.clear();
  }
  void TearDown() override { tokra::SetProcessFunctionList(recorder.module); }

  // Runs the operation with the case's fault armed and checks where it stopped and the
  // calls it made, against `success`, the calls of the run without fault.
  void Check(const StepCase& c, const std::function<TokenOutcome(const char* pin)>& run,
             const std::vector<std::string>& success) {
    if (c.faultFunction != nullptr) {
      recorder.faultFunction = c.faultFunction;
      recorder.faultCall = c.faultCall;
      recorder.faultRv = c.faultRv;
    }
    const TokenOutcome outcome = run(c.pin);
    EXPECT_EQ(outcome.step, c.step);
    EXPECT_EQ(outcome.rv, c.rv);
    const auto made = static_cast<std::ptrdiff_t>(std::min(c.callsMade, success.size()));
    std::vector<std::string> expected(success.begin(), success.begin() + made);
    expected.insert(expected.end(), c.callsAfter.begin(), c.callsAfter.end());
    EXPECT_EQ(recorder.calls, expected);
    recorder.faultFunction.clear();
  }
  CK_RV LoginUser(const char* pin) { return record->Login(Pin(pin).data(), Pin(pin).size()); }

  SlotRegistry registry{tokra::kModuleFileName};
  SlotRecord* record = nullptr;
};

// The success row and the rows that end the operation at each of its steps.
StepCase Succeeds(const char* pin) {
  return {"Succeeds", pin, nullptr, 0, CKR_OK, TokenStep::kDone, CKR_OK, kAllCalls, {}};
}
StepCase Fails(const char* name, const char* function, int call, CK_RV rv, TokenStep step, std::size_t callsMade,
               const char* pin, std::vector<std::string> callsAfter = {}) {
  return {name, pin, function, call, rv, step, rv, callsMade, std::move(callsAfter)};
}

std::vector<std::string> Calls(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Pieces of the call sequences. The user was logged in on s1; the record's new session is s2.
const std::vector<std::string> kEndLogin = {"C_Logout(s1)", "C_CloseSession(s1)", "C_OpenSession(1, 0x6)"};
std::vector<std::string> LoginOnS2(const char* user, const std::string& pin) {
  return {"C_Logout(s2)", "C_Login(s2, " + std::string(user) + ", " + pin + ")"};
}
// The SO's logout after C_InitPIN, then the record's login with the new user PIN.
const std::vector<std::string> kNewUserLogin = {"C_Logout(s2)", "C_Logout(s2)", "C_Login(s2, USER, 4321)"};
const std::vector<std::string> kReadTokenInfo = {"C_GetTokenInfo(1)"};

// The rows of an SO login whose session is opened by the `calls`-th call.
std::vector<StepCase> SoLoginRows(std::size_t calls, std::vector<StepCase> more) {
  std::vector<StepCase> rows = {
      Succeeds(kSoPin),
      Fails("SessionNotOpened", "C_OpenSession", 1, CKR_DEVICE_ERROR, TokenStep::kOpenSession, calls, kSoPin),
      Fails("WrongSoPin", nullptr, 0, CKR_PIN_INCORRECT, TokenStep::kLogin, calls + 2, "87654321"),
      Fails("SoPinLocked", "C_Login", 1, CKR_PIN_LOCKED, TokenStep::kLogin, calls + 2, kSoPin)};
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

class ChangeUserPinSteps : public TokenSession, public testing::WithParamInterface<StepCase> {};

TEST_P(ChangeUserPinSteps, StopsAtTheFailingStep) {
  const std::string pin = GetParam().pin;
  const auto success =
      Calls({kEndLogin, LoginOnS2("USER", pin), {"C_SetPIN(s2, " + pin + ", 4321)"}, kNewUserLogin, kReadTokenInfo});
  Check(
      GetParam(), [&](const char* entered) { return tokra::ChangeUserPin(*record, Pin(entered), Pin(kNewPin)); },
      success);
  // A refused new PIN leaves the user logged in with the old one: that step ends without C_Logout.
  EXPECT_EQ(record->IsLoggedIn(), GetParam().step == TokenStep::kDone || GetParam().step == TokenStep::kSetPin);
  // The PIN is changed before the new login, which may fail.
  const bool changed = GetParam().step == TokenStep::kDone || GetParam().step == TokenStep::kRelogin;
  EXPECT_EQ(LoginUser(changed ? kNewPin : kUserPin), CKR_OK);
}

INSTANTIATE_TEST_SUITE_P(
    TokenSession, ChangeUserPinSteps,
    testing::Values(Succeeds(kUserPin),
                    Fails("SessionNotOpened", "C_OpenSession", 1, CKR_DEVICE_ERROR, TokenStep::kOpenSession, 3,
                          kUserPin),
                    Fails("WrongPin", nullptr, 0, CKR_PIN_INCORRECT, TokenStep::kLogin, 5, "9999"),
                    Fails("PinLocked", "C_Login", 1, CKR_PIN_LOCKED, TokenStep::kLogin, 5, kUserPin),
                    Fails("NewPinRefused", "C_SetPIN", 1, CKR_PIN_INVALID, TokenStep::kSetPin, 6, kUserPin),
                    Fails("NewLoginFails", "C_Login", 2, CKR_DEVICE_ERROR, TokenStep::kRelogin, 9, kUserPin)),
    CaseName);

class ChangeSoPinSteps : public TokenSession, public testing::WithParamInterface<StepCase> {};

TEST_P(ChangeSoPinSteps, StopsAtTheFailingStep) {
  const std::string pin = GetParam().pin;
  const auto success =
      Calls({kEndLogin, LoginOnS2("SO", pin), {"C_SetPIN(s2, " + pin + ", 87654321)", "C_Logout(s2)"}, kReadTokenInfo});
  Check(
      GetParam(), [&](const char* entered) { return tokra::ChangeSoPin(*record, Pin(entered), Pin("87654321")); },
      success);
  // A refused new SO PIN leaves the SO logged in: that step ends without C_Logout.
  EXPECT_EQ(record->IsLoggedIn(), GetParam().step == TokenStep::kSetPin);
  // The SO PIN is the new one only after a complete run.
  const bool changed = GetParam().step == TokenStep::kDone;
  EXPECT_TRUE(tokra::LoginSo(*record, Pin(changed ? "87654321" : kSoPin)).outcome.Done());
}

INSTANTIATE_TEST_SUITE_P(TokenSession, ChangeSoPinSteps,
                         testing::ValuesIn(SoLoginRows(3, {Fails("NewSoPinRefused", "C_SetPIN", 1, CKR_PIN_LEN_RANGE,
                                                                 TokenStep::kSetPin, 6, kSoPin)})),
                         CaseName);

class ResetUserPinSteps : public TokenSession, public testing::WithParamInterface<StepCase> {};

TEST_P(ResetUserPinSteps, StopsAtTheFailingStep) {
  const auto success =
      Calls({kEndLogin, LoginOnS2("SO", GetParam().pin), {"C_InitPIN(s2, 4321)"}, kNewUserLogin, kReadTokenInfo});
  Check(
      GetParam(), [&](const char* entered) { return tokra::ResetUserPin(*record, Pin(entered), Pin(kNewPin)); },
      success);
  EXPECT_EQ(record->IsLoggedIn(), GetParam().step == TokenStep::kDone);
}

// The SO is logged out even when the new PIN is refused.
INSTANTIATE_TEST_SUITE_P(TokenSession, ResetUserPinSteps,
                         testing::ValuesIn(SoLoginRows(3, {Fails("NewPinRefused", "C_InitPIN", 1, CKR_PIN_INVALID,
                                                                 TokenStep::kInitPin, 6, kSoPin, {"C_Logout(s2)"}),
                                                           Fails("NewLoginFails", "C_Login", 2, CKR_DEVICE_ERROR,
                                                                 TokenStep::kRelogin, 9, kSoPin)})),
                         CaseName);

class InitTokenSteps : public TokenSession, public testing::WithParamInterface<StepCase> {};

TEST_P(InitTokenSteps, StopsAtTheFailingStep) {
  const std::optional<tokra::LabelField> label = tokra::MakeLabelField("Fresh");
  ASSERT_TRUE(label);
  const std::string pin = GetParam().pin;
  // The record still holds s1, which C_CloseAllSessions has already closed.
  const auto success =
      Calls({{"C_CloseAllSessions(1)", "C_Logout(s1)", "C_CloseSession(s1)",
              "C_InitToken(1, " + pin + ", Fresh" + std::string(27, ' ') + ")", "C_OpenSession(1, 0x6)"},
             LoginOnS2("SO", pin),
             {"C_InitPIN(s2, 4321)"},
             kNewUserLogin,
             kReadTokenInfo});
  Check(
      GetParam(), [&](const char* entered) { return tokra::InitToken(*record, Pin(entered), *label, Pin(kNewPin)); },
      success);
  EXPECT_EQ(record->IsLoggedIn(), GetParam().step == TokenStep::kDone);
  // Only a complete run reads the token information anew.
  EXPECT_EQ(record->Snapshot().label, GetParam().step == TokenStep::kDone ? "Fresh" : "Alice Token");
}

INSTANTIATE_TEST_SUITE_P(
    TokenSession, InitTokenSteps,
    testing::Values(
        Succeeds(kSoPin), Fails("WrongSoPin", nullptr, 0, CKR_PIN_INCORRECT, TokenStep::kInitToken, 4, "87654321"),
        Fails("NotRecognized", "C_InitToken", 1, CKR_TOKEN_NOT_RECOGNIZED, TokenStep::kInitToken, 4, kSoPin),
        Fails("SessionNotOpened", "C_OpenSession", 1, CKR_DEVICE_ERROR, TokenStep::kOpenSession, 5, kSoPin),
        Fails("SoLoginFails", "C_Login", 1, CKR_PIN_LOCKED, TokenStep::kLogin, 7, kSoPin),
        Fails("NewPinRefused", "C_InitPIN", 1, CKR_PIN_INVALID, TokenStep::kInitPin, 8, kSoPin, {"C_Logout(s2)"}),
        Fails("NewLoginFails", "C_Login", 2, CKR_DEVICE_ERROR, TokenStep::kRelogin, 11, kSoPin)),
    CaseName);

class LoginSoSteps : public TokenSession, public testing::WithParamInterface<StepCase> {};

TEST_P(LoginSoSteps, StopsAtTheFailingStep) {
  record->CloseSession();
  recorder.calls.clear();
  Check(
      GetParam(), [&](const char* entered) { return tokra::LoginSo(*record, Pin(entered)).outcome; },
      Calls({{"C_OpenSession(1, 0x6)"}, LoginOnS2("SO", GetParam().pin)}));
  EXPECT_EQ(record->IsLoggedIn(), GetParam().step == TokenStep::kDone);
}

INSTANTIATE_TEST_SUITE_P(TokenSession, LoginSoSteps, testing::ValuesIn(SoLoginRows(1, {})), CaseName);

TEST_F(TokenSession, LoginSoGivesTheRecordsSession) {
  const tokra::SoLogin so = tokra::LoginSo(*record, Pin(kSoPin));
  ASSERT_TRUE(so.outcome.Done());
  EXPECT_EQ(so.session, record->Session());
}

TEST_F(TokenSession, TokenFlagsShowTheUsersLastTryAndTheBlock) {
  const std::optional<tokra::TokenFlagsRead> fresh = tokra::ReadTokenFlags(tokra::ProcessFunctionList(), kSlot);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->rv, CKR_OK);
  EXPECT_EQ(fresh->flags & (CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED), 0u);
  for (int attempt = 0; attempt < 5; ++attempt) ASSERT_EQ(LoginUser("0000"), CKR_PIN_INCORRECT);
  const std::optional<tokra::TokenFlagsRead> lastTry = tokra::ReadTokenFlags(tokra::ProcessFunctionList(), kSlot);
  ASSERT_TRUE(lastTry);
  EXPECT_NE(lastTry->flags & CKF_USER_PIN_FINAL_TRY, 0u);
  LoginUser("0000");
  const std::optional<tokra::TokenFlagsRead> blocked = tokra::ReadTokenFlags(tokra::ProcessFunctionList(), kSlot);
  ASSERT_TRUE(blocked);
  EXPECT_NE(blocked->flags & CKF_USER_PIN_LOCKED, 0u);
}

TEST_F(TokenSession, TokenFlagsCarryAFailedRead) {
  ASSERT_EQ(p11sim_fail_token_info(kSlot, CKR_DEVICE_ERROR), CKR_OK);
  const std::optional<tokra::TokenFlagsRead> read = tokra::ReadTokenFlags(tokra::ProcessFunctionList(), kSlot);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rv, static_cast<CK_RV>(CKR_DEVICE_ERROR));
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"C_GetTokenInfo(1)"});
}

TEST_F(TokenSession, TokenFlagsNeedAModule) { EXPECT_FALSE(tokra::ReadTokenFlags(nullptr, kSlot)); }

}  // namespace
