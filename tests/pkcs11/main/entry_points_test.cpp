// SPDX-License-Identifier: Apache-2.0
// The function list, initialisation and finalisation, and the module's
// description.
#include <functional>
#include <string>
#include <vector>

#include "module_fixture.h"

namespace p11_test {
namespace {

using EntryTest = ModuleTest;

// These callbacks report success and make no mutex. The cases differ in which of them are set and
// whether OS locking is allowed as well.
CK_RV CreateMutex(CK_VOID_PTR_PTR) { return CKR_OK; }
// Destroying, locking and unlocking a mutex share one signature, so one function serves for all
// three.
CK_RV OtherMutexCall(CK_VOID_PTR) { return CKR_OK; }

struct InitializeCase {
  const char* name;
  CK_C_INITIALIZE_ARGS args;
  CK_RV expected;
};

class InitializeArgs : public EntryTest, public ::testing::WithParamInterface<InitializeCase> {};

TEST_P(InitializeArgs, AreHonoured) {
  // A copy, because the test parameter is const and C_Initialize takes a pointer to arguments it
  // could change.
  CK_C_INITIALIZE_ARGS args = GetParam().args;
  EXPECT_EQ(p11->C_Initialize(&args), GetParam().expected);
  // A refused initialisation leaves the module as it was.
  EXPECT_EQ(p11->C_Finalize(nullptr), GetParam().expected == CKR_OK ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED);
}

// Only its address matters: a reserved pointer that is not null has to be refused.
int g_reserved;
// With callbacks the module needs leave to use OS locking instead: with the flag it accepts,
// without it the answer is CKR_CANT_LOCK. Setting only some of the four callbacks is a bad
// argument even with the flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitializeArgs,
    ::testing::Values(
        InitializeCase{"NoLockingNoThreads", {nullptr, nullptr, nullptr, nullptr, 0, nullptr}, CKR_OK},
        InitializeCase{"OsLocking", {nullptr, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr}, CKR_OK},
        InitializeCase{
            "NoOsThreads", {nullptr, nullptr, nullptr, nullptr, CKF_LIBRARY_CANT_CREATE_OS_THREADS, nullptr}, CKR_OK},
        InitializeCase{"CallbacksOrOsLocking",
                       {CreateMutex, OtherMutexCall, OtherMutexCall, OtherMutexCall, CKF_OS_LOCKING_OK, nullptr},
                       CKR_OK},
        InitializeCase{
            "CallbacksOnly", {CreateMutex, OtherMutexCall, OtherMutexCall, OtherMutexCall, 0, nullptr}, CKR_CANT_LOCK},
        InitializeCase{"SomeCallbacks",
                       {CreateMutex, nullptr, OtherMutexCall, nullptr, CKF_OS_LOCKING_OK, nullptr},
                       CKR_ARGUMENTS_BAD},
        InitializeCase{"Reserved", {nullptr, nullptr, nullptr, nullptr, 0, &g_reserved}, CKR_ARGUMENTS_BAD}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntryTest, InitializeOnceUntilFinalize) {
  EXPECT_EQ(p11->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
  Initialize();
  EXPECT_EQ(p11->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
  // A refused finalisation must leave the module running, and the successful one on the next line
  // shows that it did.
  EXPECT_EQ(p11->C_Finalize(&g_reserved), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
  EXPECT_EQ(p11->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
  Initialize();
}

TEST_F(EntryTest, EveryCallBeforeInitializeIsRefused) {
  CK_INFO info{};
  CK_SLOT_INFO slotInfo{};
  CK_TOKEN_INFO tokenInfo{};
  CK_SESSION_INFO sessionInfo{};
  CK_ULONG count = 0;
  CK_SESSION_HANDLE session = 0;
  CK_UTF8CHAR pin[] = "1234";
  // The calls pass plausible handles and pointers, so the missing initialisation is the only
  // reason expected for a refusal. In the last one session merely serves as the output for a slot
  // number, and CKF_DONT_BLOCK keeps a faulty module from hanging the test.
  const std::vector<std::function<CK_RV()>> calls = {
      [&] { return p11->C_GetInfo(&info); },
      [&] { return p11->C_GetSlotList(CK_FALSE, nullptr, &count); },
      [&] { return p11->C_GetSlotInfo(1, &slotInfo); },
      [&] { return p11->C_GetTokenInfo(1, &tokenInfo); },
      [&] { return p11->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session); },
      [&] { return p11->C_CloseSession(1); },
      [&] { return p11->C_CloseAllSessions(1); },
      [&] { return p11->C_GetSessionInfo(1, &sessionInfo); },
      [&] { return p11->C_Login(1, CKU_USER, pin, 4); },
      [&] { return p11->C_Logout(1); },
      [&] { return p11->C_SetPIN(1, pin, 4, pin, 4); },
      [&] { return p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &session, nullptr); },
  };
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), CKR_CRYPTOKI_NOT_INITIALIZED) << "call " << i;
}

TEST_F(EntryTest, FunctionListIsVersion240AndRefusesWhatIsNotThere) {
  EXPECT_EQ(C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(p11->version.major, 2);
  EXPECT_EQ(p11->version.minor, 40);
  CK_FUNCTION_LIST* again = nullptr;
  ASSERT_EQ(p11->C_GetFunctionList(&again), CKR_OK);
  EXPECT_EQ(again, p11);
  // Initialised first, so that the answers below cannot be CKR_CRYPTOKI_NOT_INITIALIZED. No
  // session is open either, so the missing function has to be reported before the handle is looked
  // at.
  Initialize();
  EXPECT_EQ(p11->C_CopyObject(1, 1, nullptr, 0, nullptr), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(p11->C_DigestInit(1, nullptr), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(p11->C_GetFunctionStatus(1), CKR_FUNCTION_NOT_SUPPORTED);
}

TEST_F(EntryTest, InfoDescribesTheModule) {
  Initialize();
  CK_INFO info{};
  ASSERT_EQ(p11->C_GetInfo(&info), CKR_OK);
  EXPECT_EQ(info.cryptokiVersion.major, 2);
  EXPECT_EQ(info.cryptokiVersion.minor, 40);
  // The text fields of CK_INFO are filled with blanks and have no terminating zero, so they cannot
  // be compared as C strings.
  EXPECT_EQ(Text(info.manufacturerID), "Tokra");
  EXPECT_EQ(Text(info.libraryDescription), "Tokra9000 PKCS#11 module");
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(p11->C_GetInfo(nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(EntryTest, FinalizeEndsSessionsAndLogins) {
  AddToken();
  Initialize();
  const CK_SESSION_HANDLE session = Open(Slots(true).at(0));
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  // Finalises with the session open and the user logged in, without closing either first.
  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
  Initialize();
  CK_SESSION_INFO info{};
  // Asked before another session is opened, since a new one might be given the same handle number
  // and hide the difference.
  EXPECT_EQ(p11->C_GetSessionInfo(session, &info), CKR_SESSION_HANDLE_INVALID);
  const CK_SESSION_HANDLE fresh = Open(Slots(true).at(0));
  // A public state shows that the login did not outlive the module, although the token stayed in
  // place.
  EXPECT_EQ(State(fresh), CKS_RW_PUBLIC_SESSION);
}

}  // namespace
}  // namespace p11_test
