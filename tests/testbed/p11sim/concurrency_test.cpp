// SPDX-License-Identifier: Apache-2.0
// Application threads calling in together while another blocks in
// C_WaitForSlotEvent, as the manager's GUI, monitor and timeout threads do.
#include "module_fixture.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace p11sim_test {
namespace {

using Concurrency = ModuleTest;

TEST_F(Concurrency, ThreadsShareTheModuleWhileOneWaits) {
  std::atomic<int> slotEvents = 0;
  std::thread waiter([&] {
    CK_SLOT_ID slot = 0;
    while (p11->C_WaitForSlotEvent(0, &slot, nullptr) == CKR_OK) ++slotEvents;
  });
  std::atomic<int> unexpected = 0;
  auto expect = [&](CK_RV rv, const std::set<CK_RV>& allowed) {
    if (!allowed.contains(rv)) ++unexpected;
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      CK_SESSION_HANDLE session = 0;
      expect(p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), {CKR_OK});
      CK_OBJECT_CLASS dataClass = CKO_DATA;
      CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass}};
      for (int i = 0; i < 100; ++i) {
        CK_TOKEN_INFO info{};
        expect(p11->C_GetTokenInfo(0, &info), {CKR_OK});
        expect(Login(session, CKU_USER, kUserPin), {CKR_OK, CKR_USER_ALREADY_LOGGED_IN});
        CK_OBJECT_HANDLE object = 0;
        expect(p11->C_CreateObject(session, data, 1, &object), {CKR_OK});
        expect(p11->C_FindObjectsInit(session, data, 1), {CKR_OK});
        CK_OBJECT_HANDLE found[8];
        CK_ULONG count = 0;
        expect(p11->C_FindObjects(session, found, 8, &count), {CKR_OK});
        expect(p11->C_FindObjectsFinal(session), {CKR_OK});
        expect(p11->C_DestroyObject(session, object), {CKR_OK});
        expect(aux->CheckLoginTimeout(0), {CKR_USER_ALREADY_LOGGED_IN, CKR_USER_NOT_LOGGED_IN});
        expect(p11->C_Logout(session), {CKR_OK, CKR_USER_NOT_LOGGED_IN});
      }
      expect(p11->C_CloseSession(session), {CKR_OK});
    });
  }
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(p11sim_insert_token(1), CKR_OK);
    ASSERT_EQ(p11sim_remove_token(1), CKR_OK);
  }
  for (std::thread& worker : workers) worker.join();
  // The waiter may reach its first wait only now; the slot's events wait for
  // it, merged, and C_Finalize must not come first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (slotEvents == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);  // releases the waiter
  waiter.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_GE(slotEvents, 1);  // events of one slot may merge while nobody waits
  ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
}

}  // namespace
}  // namespace p11sim_test
