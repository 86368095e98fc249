// SPDX-License-Identifier: Apache-2.0
// A loaded stand-in module on the demo scenario, reached through its standard
// function list as an application would.
#pragma once

#include "demo_scenario.h"
#include "p11sim_control.h"
#include "scenario/scenario_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);
extern "C" CK_RV E_GetAuxFunctionList(AuxFunctionList** list);

namespace p11sim_test {

// Gives each test a freshly initialised module on the demo scenario, along with short forms of the
// common calls.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(C_GetFunctionList(&p11), CKR_OK);
    // The scenario goes in as text, so the scenario formatter and parser are used by every test.
    // It is loaded before C_Initialize, so the module starts on it.
    ASSERT_EQ(p11sim_load_scenario_text(p11sim::FormatScenario(DemoScenario()).c_str()), CKR_OK);
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    ASSERT_EQ(E_GetAuxFunctionList(&aux), CKR_OK);
  }

  void TearDown() override {
    // The callback is removed first, so it can't be called once the test is over.
    aux->SetEventCallback(nullptr);
    p11->C_Finalize(nullptr);
  }

  // Opens a session on slot 0, read/write unless told otherwise. A failure is recorded and 0 is
  // returned.
  CK_SESSION_HANDLE Open(CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION) {
    CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(p11->C_OpenSession(0, flags, nullptr, nullptr, &session), CKR_OK);
    return session;
  }

  // Returns the result unchecked, because many tests expect a login to fail.
  CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string& pin) {
    return p11->C_Login(session, user, Pin(pin), pin.size());
  }

  CK_TOKEN_INFO TokenInfo(CK_SLOT_ID slot = 0) {
    CK_TOKEN_INFO info{};
    EXPECT_EQ(p11->C_GetTokenInfo(slot, &info), CKR_OK);
    return info;
  }

  // Counts as activity on the token, so calling it restarts the idle time of a login.
  CK_STATE State(CK_SESSION_HANDLE session) {
    CK_SESSION_INFO info{};
    EXPECT_EQ(p11->C_GetSessionInfo(session, &info), CKR_OK);
    return info.state;
  }

  CK_FUNCTION_LIST* p11 = nullptr;
  AuxFunctionList* aux = nullptr;
};

}  // namespace p11sim_test
