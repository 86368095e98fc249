// A loaded stand-in module with one initialised token (slot 0, SO PIN
// "87654321", user PIN "1234") and an empty slot 1, reached through its
// standard function list as an application would.
#pragma once

#include "pkcs11_api.h"
#include "p11sim_control.h"
#include "scenario/pin_hash.h"
#include "scenario/scenario_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);
extern "C" CK_RV E_GetAuxFunctionList(AuxFunctionList** list);

namespace p11sim_test {

inline const std::string kSoPin = "87654321";
inline const std::string kUserPin = "1234";

inline CK_UTF8CHAR_PTR Pin(const std::string& pin) {
  return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data()));
}

inline p11sim::Scenario DemoScenario() {
  p11sim::Scenario scenario;
  scenario.AddSlot(1);
  p11sim::SlotState& slot = scenario.AddSlot(0);
  slot.token = p11sim::MakeBlankToken(0);
  slot.tokenPresent = true;
  p11sim::TokenState& token = *slot.token;
  token.label = p11sim::MakeLabel("Demo Token");
  token.initialized = true;
  auto hash = [](const std::string& pin) {
    return p11sim::HashPin(reinterpret_cast<const uint8_t*>(pin.data()), pin.size());
  };
  token.soPin = {hash(kSoPin), 3, 3};
  token.userPin = {hash(kUserPin), 3, 3};
  token.totalPublicMemory = 4096;
  token.totalPrivateMemory = 4096;
  return scenario;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(C_GetFunctionList(&p11), CKR_OK);
    ASSERT_EQ(p11sim_load_scenario_text(p11sim::FormatScenario(DemoScenario()).c_str()), CKR_OK);
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    ASSERT_EQ(E_GetAuxFunctionList(&aux), CKR_OK);
  }

  void TearDown() override {
    aux->SetEventCallback(nullptr);
    p11->C_Finalize(nullptr);
  }

  CK_SESSION_HANDLE Open(CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION) {
    CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(p11->C_OpenSession(0, flags, nullptr, nullptr, &session), CKR_OK);
    return session;
  }

  CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string& pin) {
    return p11->C_Login(session, user, Pin(pin), pin.size());
  }

  CK_TOKEN_INFO TokenInfo(CK_SLOT_ID slot = 0) {
    CK_TOKEN_INFO info{};
    EXPECT_EQ(p11->C_GetTokenInfo(slot, &info), CKR_OK);
    return info;
  }

  CK_STATE State(CK_SESSION_HANDLE session) {
    CK_SESSION_INFO info{};
    EXPECT_EQ(p11->C_GetSessionInfo(session, &info), CKR_OK);
    return info.state;
  }

  CK_FUNCTION_LIST* p11 = nullptr;
  AuxFunctionList* aux = nullptr;
};

}  // namespace p11sim_test
