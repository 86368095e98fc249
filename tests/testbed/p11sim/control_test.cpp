// SPDX-License-Identifier: Apache-2.0
#include "module_fixture.h"
#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace p11sim_test {
namespace {

// Drives the simulated module from outside, through the p11sim_ functions and their text commands,
// and checks what a PKCS #11 caller then sees: injected errors, forced logouts, events, refusals
// and state kept in a scenario file. Events arrive in a callback that appends to a global list
// under a mutex. The fixture empties the list and registers the callback before each test, and
// reads the list after a flush.
std::mutex eventsMutex;
std::vector<std::pair<CK_SLOT_ID, uint32_t>> events;

void RecordEvent(CK_SLOT_ID slot, uint32_t* code) {
  std::lock_guard lock(eventsMutex);
  events.emplace_back(slot, *code);
}

using EventList = std::vector<std::pair<CK_SLOT_ID, uint32_t>>;

class Control : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // The list is global and would otherwise still hold the events of the test before.
    events.clear();
    aux->SetEventCallback(RecordEvent);
  }

  EventList Events() {
    // The flush stays outside the lock, because RecordEvent takes the same mutex and a delivery
    // would block on it.
    p11sim_flush_events();
    std::lock_guard lock(eventsMutex);
    return events;
  }

  // Checks the result code itself and hands back the reply text, so a test that expects a refusal
  // passes its code and can look at the reason too.
  std::string Command(const std::string& line, CK_RV expected = CKR_OK) {
    char reply[512];
    EXPECT_EQ(p11sim_command(line.c_str(), reply, sizeof reply), expected) << line;
    return reply;
  }
};

TEST_F(Control, InjectedFaultsLastForTheGivenNumberOfCalls) {
  ASSERT_EQ(p11sim_fail_function("C_GetTokenInfo", CKR_DEVICE_ERROR, 2), CKR_OK);
  CK_TOKEN_INFO info{};
  EXPECT_EQ(p11->C_GetTokenInfo(0, &info), CKR_DEVICE_ERROR);
  EXPECT_EQ(p11->C_GetTokenInfo(0, &info), CKR_DEVICE_ERROR);
  EXPECT_EQ(p11->C_GetTokenInfo(0, &info), CKR_OK);
  // 0xe1 is the value of CKR_TOKEN_NOT_RECOGNIZED; the count of 1 lets the second login through.
  Command("fail C_Login 0xe1 1");
  CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_TOKEN_NOT_RECOGNIZED);
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
}

TEST_F(Control, SlotAndTokenInfoFailUntilCleared) {
  ASSERT_EQ(p11sim_fail_slot_info(0, CKR_DEVICE_ERROR), CKR_OK);
  ASSERT_EQ(p11sim_fail_token_info(0, CKR_TOKEN_NOT_RECOGNIZED), CKR_OK);
  CK_SLOT_INFO slot{};
  CK_TOKEN_INFO token{};
  EXPECT_EQ(p11->C_GetSlotInfo(0, &slot), CKR_DEVICE_ERROR);
  EXPECT_EQ(p11->C_GetSlotInfo(0, &slot), CKR_DEVICE_ERROR);
  EXPECT_EQ(p11->C_GetTokenInfo(0, &token), CKR_TOKEN_NOT_RECOGNIZED);
  // The fault belongs to slot 0 alone.
  EXPECT_EQ(p11->C_GetSlotInfo(1, &slot), CKR_OK);
  // A result of 0 is CKR_OK, which clears the fault.
  Command("fail-slot-info 0 0");
  Command("fail-token-info 0 0");
  EXPECT_EQ(p11->C_GetSlotInfo(0, &slot), CKR_OK);
  EXPECT_EQ(p11->C_GetTokenInfo(0, &token), CKR_OK);
}

TEST_F(Control, OutsideActionsSendTheirEvents) {
  CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  Command("logout 0");
  EXPECT_EQ(State(session), CKS_RW_PUBLIC_SESSION);
  ASSERT_EQ(Login(session, CKU_SO, kSoPin), CKR_OK);
  Command("logout 0");
  // Nobody is logged in any more, so this is refused and must add no event; the list below has a
  // single logout of the security officer.
  Command("logout 0", CKR_USER_NOT_LOGGED_IN);
  Command("label 0 Changed Elsewhere");
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  Command("expire 0");
  // This sends a bare code for slot 1, which the list below shows as a token initialization.
  Command("event 1 4108");
  Command("init 0 Reissued");
  // The lists must be equal, so an extra, missing or reordered event fails as well.
  EXPECT_EQ(Events(), (EventList{{0, P11SIM_EVENT_USER_LOGGED_OUT},
                                 {0, P11SIM_EVENT_SO_LOGGED_OUT},
                                 {0, P11SIM_EVENT_LABEL_CHANGED},
                                 {0, P11SIM_EVENT_LOGIN_EXPIRED},
                                 {1, P11SIM_EVENT_TOKEN_INITIALIZED},
                                 {0, P11SIM_EVENT_TOKEN_INITIALIZED}}));
  CK_TOKEN_INFO info = TokenInfo();
  // The label field has a fixed width and no terminator, so only the eight characters of the name
  // are compared.
  EXPECT_EQ(std::string(info.label, info.label + 8), "Reissued");
  EXPECT_EQ(info.flags & CKF_USER_PIN_INITIALIZED, 0u);
}

TEST_F(Control, BadCommandsAreRefusedWithAReason) {
  // rfind with position 0 gives 0 only when the reply begins with "error".
  EXPECT_EQ(Command("", CKR_ARGUMENTS_BAD).rfind("error", 0), 0u);
  EXPECT_EQ(Command("insert", CKR_ARGUMENTS_BAD).rfind("error", 0), 0u);
  EXPECT_EQ(Command("insert zero", CKR_ARGUMENTS_BAD).rfind("error", 0), 0u);
  // The number parses but names no slot, hence a different code from the malformed lines above.
  EXPECT_EQ(Command("insert 9", CKR_SLOT_ID_INVALID).rfind("error", 0), 0u);
  // A token label holds 32 bytes, so 33 is the first length that does not fit.
  EXPECT_EQ(Command("label 0 " + std::string(33, 'x'), CKR_ARGUMENTS_BAD).rfind("error", 0), 0u);
  EXPECT_EQ(Command("time-scale 0", CKR_ARGUMENTS_BAD).rfind("error", 0), 0u);
  EXPECT_NE(Command("state").find("slot 0: token 'Demo Token'"), std::string::npos);
}

TEST_F(Control, ChangesPersistInTheScenarioFile) {
  TempDir directory;
  std::string file = directory.File("scenario");
  ASSERT_EQ(p11sim_save_scenario(file.c_str()), CKR_OK);
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);  // it holds PIN hashes
  // From here on the changes go to this file: nothing below saves explicitly, yet the reload finds
  // them.
  ASSERT_EQ(p11sim_load_scenario(file.c_str()), CKR_OK);
  // Armed for one call and not used up before the reload, so the last checks can find it still
  // pending.
  ASSERT_EQ(p11sim_fail_function("CheckLoginTimeout", CKR_DEVICE_ERROR, 1), CKR_OK);
  CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  const std::string newPin = "9876";
  ASSERT_EQ(p11->C_SetPIN(session, Pin(kUserPin), 4, Pin(newPin), 4), CKR_OK);
  CK_OBJECT_CLASS dataClass = CKO_DATA;
  CK_BBOOL yes = CK_TRUE;
  CK_ATTRIBUTE data[] = {
      {CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1}, {CKA_LABEL, (void*)"kept", 4}};
  CK_OBJECT_HANDLE object = 0;
  ASSERT_EQ(p11->C_CreateObject(session, data, 3, &object), CKR_OK);
  ASSERT_EQ(aux->SetLoginTimeout(0, 15), CKR_OK);
  ASSERT_EQ(p11sim_remove_token(0), CKR_OK);
  ASSERT_EQ(p11sim_insert_token(0), CKR_OK);
  ASSERT_EQ(p11sim_insert_token(1), CKR_OK);

  // A restarted process sees the same token.
  ASSERT_EQ(p11sim_load_scenario_text("[slot 0]\n"), CKR_OK);
  // The bare scenario just loaded has replaced the state in memory, so what the checks below find
  // came from the file.
  ASSERT_EQ(p11sim_load_scenario(file.c_str()), CKR_OK);
  session = Open();
  // The old PIN is tried first to show that the change was kept, not merely that some login works.
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, newPin), CKR_OK);
  CK_SLOT_INFO slot{};
  ASSERT_EQ(p11->C_GetSlotInfo(1, &slot), CKR_OK);
  EXPECT_TRUE(slot.flags & CKF_TOKEN_PRESENT);
  CK_BYTE minutes = 0;
  ASSERT_EQ(aux->GetLoginTimeout(0, &minutes), CKR_OK);
  EXPECT_EQ(minutes, 15);
  EXPECT_EQ(aux->CheckLoginTimeout(0), CKR_DEVICE_ERROR);  // faults are kept too
  // The template that created the object now serves as the search pattern, so class, storage on
  // the token and label must all have survived.
  ASSERT_EQ(p11->C_FindObjectsInit(session, data, 3), CKR_OK);
  CK_ULONG count = 0;
  ASSERT_EQ(p11->C_FindObjects(session, &object, 1, &count), CKR_OK);
  EXPECT_EQ(count, 1u);
  p11->C_FindObjectsFinal(session);
}

}  // namespace
}  // namespace p11sim_test
