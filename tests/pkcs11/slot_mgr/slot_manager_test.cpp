// SPDX-License-Identifier: Apache-2.0
// Reader slots: fixed ids, tokens arriving and leaving on the buses.
#include <string>
#include <vector>

#include "module_fixture.h"

namespace p11_test {
namespace {

using SlotTest = ModuleTest;
using Ids = std::vector<CK_SLOT_ID>;

// Checks how tokens on the simulated buses map onto four fixed reader slots, and what a call
// answers when its token goes away. The tests plug and pull tokens behind the module's back, then
// call Slots(true) to make it look and to read the ids with a token. The parameterised part at the
// end lets a token leave after a set number of frames within one call and checks the state that
// call leaves behind.
CK_FLAGS SlotFlags(CK_FUNCTION_LIST* p11, CK_SLOT_ID slot) {
  CK_SLOT_INFO info{};
  EXPECT_EQ(p11->C_GetSlotInfo(slot, &info), CKR_OK);
  return info.flags;
}

TEST_F(SlotTest, FourReadersWithStableIdsAndNoToken) {
  Initialize();
  EXPECT_EQ(Slots(false), (Ids{1, 2, 3, 4}));
  EXPECT_EQ(Slots(true), Ids{});
  CK_SLOT_INFO info{};
  ASSERT_EQ(p11->C_GetSlotInfo(3, &info), CKR_OK);
  EXPECT_EQ(Text(info.slotDescription), "Tokra9000 USB Reader 3");
  EXPECT_EQ(info.flags, CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
  // 0 and 5 are the neighbours of the valid range 1 to 4. An id outside it is told apart from a
  // valid slot that is merely empty, which answers CKR_TOKEN_NOT_PRESENT below.
  for (const CK_SLOT_ID invalid : {CK_SLOT_ID{0}, CK_SLOT_ID{5}}) {
    EXPECT_EQ(p11->C_GetSlotInfo(invalid, &info), CKR_SLOT_ID_INVALID);
    CK_TOKEN_INFO tokenInfo{};
    EXPECT_EQ(p11->C_GetTokenInfo(invalid, &tokenInfo), CKR_SLOT_ID_INVALID);
  }
  CK_TOKEN_INFO tokenInfo{};
  EXPECT_EQ(p11->C_GetTokenInfo(1, &tokenInfo), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(p11->C_GetSlotInfo(1, nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(SlotTest, ListSizeIsAskedAndATooSmallListRefused) {
  AddToken();
  Initialize();
  CK_ULONG count = 0;
  EXPECT_EQ(p11->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
  EXPECT_EQ(count, 4u);
  CK_SLOT_ID ids[4] = {};
  // The count goes in as the room in the list and comes back as the number needed, even on
  // refusal: 3 becomes 4 for all slots, and 0 becomes 1 when only slots with a token are asked
  // for.
  count = 3;
  EXPECT_EQ(p11->C_GetSlotList(CK_FALSE, ids, &count), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 4u);
  count = 0;
  EXPECT_EQ(p11->C_GetSlotList(CK_TRUE, ids, &count), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(p11->C_GetSlotList(CK_TRUE, ids, nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(SlotTest, TokensKeepTheirSlotsAndArrivalsTakeTheLowestFree) {
  VirtualToken& first = AddToken();
  VirtualToken& second = AddToken();
  Initialize();
  EXPECT_EQ(Slots(true), (Ids{1, 2}));
  EXPECT_EQ(SlotFlags(p11, 1), CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | CKF_TOKEN_PRESENT);

  ASSERT_EQ(usbsim_remove_token(first.StatePath().c_str()), 0);
  EXPECT_EQ(Slots(true), Ids{2});
  EXPECT_EQ(SlotFlags(p11, 1), CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);

  // The new token takes slot 1, just vacated. The first token gets no claim to its old slot:
  // plugged in again, it finds 1 and 2 taken and lands in 3.
  AddToken();
  EXPECT_EQ(Slots(true), (Ids{1, 2}));
  ASSERT_EQ(usbsim_insert_token(first.StatePath().c_str()), 0);
  EXPECT_EQ(Slots(true), (Ids{1, 2, 3}));
  ASSERT_EQ(usbsim_remove_token(second.StatePath().c_str()), 0);
  EXPECT_EQ(Slots(true), (Ids{1, 3}));
}

TEST_F(SlotTest, ATokenBeyondTheReadersWaitsForAFreeOne) {
  uint8_t serials[5][8] = {};
  for (uint8_t i = 0; i < 5; ++i) {
    // Only the last serial byte differs, so the serial number read from a slot tells which token
    // sits there: the third token, i = 2, reads as 0000000000000002.
    serials[i][7] = i;
    usbsim_personalisation options{};
    options.serial = serials[i];
    AddToken(&options);
  }
  Initialize();
  EXPECT_EQ(Slots(true), (Ids{1, 2, 3, 4}));
  EXPECT_EQ(Text(TokenInfo(3).serialNumber), "0000000000000002");
  // Pulling the token in slot 3 lets the fifth one move in, so the id list looks unchanged and
  // only the serial numbers show the exchange. Slot 4 keeps its token, serial 3.
  ASSERT_EQ(usbsim_remove_token(tokens[2]->StatePath().c_str()), 0);
  EXPECT_EQ(Slots(true), (Ids{1, 2, 3, 4}));
  EXPECT_EQ(Text(TokenInfo(3).serialNumber), "0000000000000004");
  EXPECT_EQ(Text(TokenInfo(4).serialNumber), "0000000000000003");
}

TEST_F(SlotTest, ATokenThatCannotBeUsedIsPresentButNotRecognised) {
  AddToken(nullptr, USBSIM_BLANK);
  AddToken().Set("atr_length", 16);
  Initialize();
  EXPECT_EQ(Slots(true), (Ids{1, 2}));
  for (const CK_SLOT_ID slot : {CK_SLOT_ID{1}, CK_SLOT_ID{2}}) {
    CK_TOKEN_INFO info{};
    EXPECT_EQ(p11->C_GetTokenInfo(slot, &info), CKR_TOKEN_NOT_RECOGNIZED) << slot;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    EXPECT_EQ(p11->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_TOKEN_NOT_RECOGNIZED);
  }
}

TEST_F(SlotTest, ATokenPulledDuringACallEndsItsSessions) {
  VirtualToken& token = AddToken();
  Initialize();
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(usbsim_remove_token(token.StatePath().c_str()), 0);
  // The call that meets the loss answers CKR_DEVICE_REMOVED. After it the session handle is
  // invalid and the slot empty, so later calls give other codes for the same pull.
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_DEVICE_REMOVED);
  CK_SESSION_INFO info{};
  EXPECT_EQ(p11->C_GetSessionInfo(session, &info), CKR_SESSION_HANDLE_INVALID);
  CK_TOKEN_INFO tokenInfo{};
  EXPECT_EQ(p11->C_GetTokenInfo(1, &tokenInfo), CKR_TOKEN_NOT_PRESENT);

  // Plugged in again, it is a new token in the same slot.
  ASSERT_EQ(usbsim_insert_token(token.StatePath().c_str()), 0);
  EXPECT_EQ(Slots(true), Ids{1});
  const CK_SESSION_HANDLE fresh = Open(1);
  // A reused handle value would let a caller still holding the old one act on the new token's
  // session.
  EXPECT_NE(fresh, session);
  EXPECT_EQ(Login(fresh, CKU_USER, kUserPin), CKR_OK);
}

// The token leaves after some frames of a call's card sequence: the call
// answers CKR_DEVICE_REMOVED, its sessions and login end, and the slot is
// empty for the next call.
class PulledMidCall;

// The forward declaration above is enough to form the member pointer type. The name becomes part
// of the test's name, so it must be unique and made of letters and digits.
struct PulledCase {
  const char* name;
  bool loggedIn;  // the user logs in before
  long frames;    // frames of the call before the token leaves
  CK_RV (PulledMidCall::*call)(CK_SESSION_HANDLE session);
};

// The Call methods are public because the case table takes their addresses outside the class. They
// share one signature to fit PulledCase::call, which is why CallTokenInfo accepts a session it
// ignores.
class PulledMidCall : public ModuleTest, public ::testing::WithParamInterface<PulledCase> {
 public:
  CK_RV CallLogin(CK_SESSION_HANDLE session) { return Login(session, CKU_USER, kUserPin); }
  CK_RV CallSetPin(CK_SESSION_HANDLE session) { return SetPin(session, kUserPin, "5678"); }
  CK_RV CallTokenInfo(CK_SESSION_HANDLE) {
    CK_TOKEN_INFO info{};
    return p11->C_GetTokenInfo(1, &info);
  }
  CK_RV CallSessionInfo(CK_SESSION_HANDLE session) {
    CK_SESSION_INFO info{};
    return p11->C_GetSessionInfo(session, &info);
  }
};

TEST_P(PulledMidCall, AnswersDeviceRemovedThenTokenNotPresent) {
  const PulledCase& c = GetParam();
  VirtualToken& token = AddToken();
  Initialize();
  const CK_SESSION_HANDLE session = Open(1);
  if (c.loggedIn) ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  // Set only after the session is open and any login done, so that their frames do not use up the
  // count. With 0 the first frame of the call already fails; with 1, a logged-in C_SetPIN gets
  // through its login check and loses the token on the next frame.
  ASSERT_EQ(usbsim_set_setting(token.StatePath().c_str(), "remove_after", c.frames), 0);
  EXPECT_EQ((this->*c.call)(session), CKR_DEVICE_REMOVED);
  CK_SESSION_INFO info{};
  EXPECT_EQ(p11->C_GetSessionInfo(session, &info), CKR_SESSION_HANDLE_INVALID);
  CK_ULONG count = 0;
  // This must come before Slots(true), which looks at the buses. C_GetMechanismList only tells
  // what the module already knows, so it proves that the failed call itself emptied the slot.
  EXPECT_EQ(p11->C_GetMechanismList(1, nullptr, &count), CKR_TOKEN_NOT_PRESENT);
  CK_TOKEN_INFO tokenInfo{};
  EXPECT_EQ(p11->C_GetTokenInfo(1, &tokenInfo), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(Slots(true), Ids{});
}

// C_GetSessionInfo appears only with a login, since the login check is the frame that meets the
// missing token. The last argument names each test after its case instead of its index.
INSTANTIATE_TEST_SUITE_P(Cases, PulledMidCall,
                         // A login is one frame; a call with a login asks the card for it first
                         // (one frame).
                         ::testing::Values(PulledCase{"Login", false, 0, &PulledMidCall::CallLogin},
                                           PulledCase{"SetPinInTheLoginCheck", true, 0, &PulledMidCall::CallSetPin},
                                           PulledCase{"SetPinAfterTheLoginCheck", true, 1, &PulledMidCall::CallSetPin},
                                           PulledCase{"TokenInfoAfterAFrame", false, 1, &PulledMidCall::CallTokenInfo},
                                           PulledCase{"TokenInfoLoggedInAfterTheLoginCheck", true, 1,
                                                      &PulledMidCall::CallTokenInfo},
                                           PulledCase{"SessionInfoLoggedIn", true, 0, &PulledMidCall::CallSessionInfo}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace p11_test
