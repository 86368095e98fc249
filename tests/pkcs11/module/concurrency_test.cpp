// Several threads of one application, and two processes, on one token.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "module_fixture.h"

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
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    char step = 0;
    int status = 1;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_UTF8CHAR wrong[] = "0000";
    if (p11->C_Initialize(nullptr) == CKR_OK &&
        p11->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK &&
        read(toChild[0], &step, 1) == 1 && p11->C_Login(session, CKU_USER, wrong, 4) == CKR_PIN_INCORRECT &&
        p11->C_Login(session, CKU_USER, wrong, 4) == CKR_PIN_INCORRECT) {
      status = 0;
    }
    p11->C_Finalize(nullptr);
    _exit(write(toParent[1], &step, 1) == 1 ? status : 1);
  }
  Initialize();
  EXPECT_EQ(TokenInfo(1).flags & CKF_USER_PIN_COUNT_LOW, 0u);
  char step = 'g';
  ASSERT_EQ(write(toChild[1], &step, 1), 1);
  ASSERT_EQ(read(toParent[0], &step, 1), 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(TokenInfo(1).flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY),
            CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY);
  EXPECT_EQ(Login(Open(1), CKU_USER, kUserPin), CKR_OK);
  EXPECT_EQ(Counter(token, 0), 0x33);
  for (const int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

}  // namespace
}  // namespace p11_test
