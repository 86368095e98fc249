// SPDX-License-Identifier: Apache-2.0
// Several threads of one application, and two processes, on one token.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "event_recorder.h"
#include "extensions/aux_function_list.h"
#include "module_fixture.h"
#include "other_process.h"

namespace p11_test {
namespace {

using ConcurrencyTest = ModuleTest;

// Each thread opens its own sessions, reads the token information and logs
// the shared login in and out, while another token comes and goes; every
// answer must be one the standard allows for what the other threads did.
TEST_F(ConcurrencyTest, ThreadsShareOneTokenWhileAnotherComesAndGoes) {
  AddToken();
  VirtualToken& moving = AddToken();
  Initialize();
  const std::set<CK_RV> loginAnswers = {CKR_OK, CKR_USER_ALREADY_LOGGED_IN};
  const std::set<CK_RV> logoutAnswers = {CKR_OK, CKR_USER_NOT_LOGGED_IN};
  std::atomic<int> unexpected{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        if (p11->C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK) {
          ++unexpected;
          continue;
        }
        CK_TOKEN_INFO info{};
        if (p11->C_GetTokenInfo(1, &info) != CKR_OK || Text(info.label) != "Tokra9000") ++unexpected;
        if (loginAnswers.count(Login(session, CKU_USER, kUserPin)) == 0) ++unexpected;
        if (logoutAnswers.count(p11->C_Logout(session)) == 0) ++unexpected;
        if (p11->C_CloseSession(session) != CKR_OK) ++unexpected;
      }
    });
  }
  std::thread plugger([&] {
    while (!done) {
      usbsim_remove_token(moving.StatePath().c_str());
      CK_ULONG count = 0;
      p11->C_GetSlotList(CK_TRUE, nullptr, &count);
      usbsim_insert_token(moving.StatePath().c_str());
      p11->C_GetSlotList(CK_TRUE, nullptr, &count);
    }
  });
  for (std::thread& thread : threads) thread.join();
  done = true;
  plugger.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_EQ(Counter(*tokens[0], 0), 0x33);
}

// Wrong PINs entered in another process show in this one's token
// information, and a right PIN here restores the tries for both.
TEST_F(ConcurrencyTest, AnotherProcessUsesUpTries) {
  VirtualToken& token = AddToken();
  OtherProcess other([this] {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_UTF8CHAR wrong[] = "0000";
    const bool ok = p11->C_Initialize(nullptr) == CKR_OK &&
                    p11->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK &&
                    p11->C_Login(session, CKU_USER, wrong, 4) == CKR_PIN_INCORRECT &&
                    p11->C_Login(session, CKU_USER, wrong, 4) == CKR_PIN_INCORRECT;
    p11->C_Finalize(nullptr);
    return ok;
  });
  Initialize();
  EXPECT_EQ(TokenInfo(1).flags & CKF_USER_PIN_COUNT_LOW, 0u);
  ASSERT_TRUE(other.Run());
  EXPECT_EQ(TokenInfo(1).flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY),
            CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY);
  EXPECT_EQ(Login(Open(1), CKU_USER, kUserPin), CKR_OK);
  EXPECT_EQ(Counter(token, 0), 0x33);
}

// The card keeps one verified state of the user PIN for both processes:
// the other one's logout ends this one's login, which the next call finds
// and the callback hears of (code 2).
TEST_F(ConcurrencyTest, AnotherProcessesLogoutEndsThisOnesLogin) {
  AddToken();
  OtherProcess other([this] {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    const bool ok = p11->C_Initialize(nullptr) == CKR_OK &&
                    p11->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK &&
                    Login(session, CKU_USER, kUserPin) == CKR_OK && p11->C_Logout(session) == CKR_OK;
    p11->C_Finalize(nullptr);
    return ok;
  });
  Initialize();
  AuxFunctionList* aux = nullptr;
  ASSERT_EQ(E_GetAuxFunctionList(&aux), CKR_OK);
  ClearEvents();
  aux->SetEventCallback(RecordEvent);
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  ASSERT_TRUE(other.Run());
  EXPECT_EQ(State(session), CKS_RW_PUBLIC_SESSION);
  EXPECT_TRUE(Heard({1, 2}));
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
}

}  // namespace
}  // namespace p11_test
