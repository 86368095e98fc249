// SPDX-License-Identifier: Apache-2.0
// The security officer's C_InitPIN and C_InitToken against the card's PINs.
#include <string>

#include "interface/card_status.h"
#include "module_fixture.h"

namespace p11_test {
namespace {

using TokenAdminTest = OneTokenTest;

TEST_F(TokenAdminTest, TheSoUnblocksTheUserPin) {
  const CK_SESSION_HANDLE session = Open(1);
  for (int i = 0; i < 3; ++i) Login(session, CKU_USER, "0000");
  ASSERT_EQ(Counter(*token, 0), 0x30);
  ASSERT_EQ(Login(session, CKU_SO, kSoPin), CKR_OK);
  EXPECT_EQ(InitPin(session, "123"), CKR_PIN_LEN_RANGE);
  EXPECT_EQ(InitPin(session, "2468"), CKR_OK);
  EXPECT_EQ(Counter(*token, 0), 0x33);
  EXPECT_EQ(Counter(*token, 1), 0x55);
  EXPECT_EQ(TokenInfo(1).flags & CKF_USER_PIN_LOCKED, 0u);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login(session, CKU_USER, "2468"), CKR_OK);
}

// The module keeps the SO PIN only while the SO is logged in: afterwards
// C_InitPIN has nothing to give the card.
TEST_F(TokenAdminTest, InitPinNeedsTheSoLoggedIn) {
  const CK_SESSION_HANDLE session = Open(1);
  EXPECT_EQ(InitPin(session, "2468"), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  EXPECT_EQ(InitPin(session, "2468"), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  ASSERT_EQ(Login(session, CKU_SO, kSoPin), CKR_OK);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  EXPECT_EQ(InitPin(session, "2468"), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
}

// A new SO PIN set in the SO's own session is the one C_InitPIN hands on.
TEST_F(TokenAdminTest, InitPinAfterTheSoChangedItsPin) {
  const CK_SESSION_HANDLE session = Open(1);
  ASSERT_EQ(Login(session, CKU_SO, kSoPin), CKR_OK);
  ASSERT_EQ(SetPin(session, kSoPin, "11223344"), CKR_OK);
  EXPECT_EQ(InitPin(session, "97531"), CKR_OK);
  EXPECT_EQ(Counter(*token, 1), 0x55);
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  EXPECT_EQ(Login(session, CKU_USER, "97531"), CKR_OK);
}

TEST_F(TokenAdminTest, InitTokenRenamesAndLeavesTheUserPin) {
  EXPECT_EQ(InitToken(1, kSoPin, "Reissued"), CKR_OK);
  EXPECT_EQ(Text(TokenInfo(1).label), "Reissued");
  // The SO PIN it checked is not left verified on the card (VERIFY 00 20 00 01
  // without data asks: 63 C5, five tries and not verified).
  EXPECT_EQ(CardStatus(*token, {0x00, 0x20, 0x00, 0x01}), card::SwVerifyFailed(5));
  EXPECT_EQ(Login(Open(1), CKU_USER, kUserPin), CKR_OK);
}

TEST_F(TokenAdminTest, InitTokenRefusesWithoutTheSoPinOrWithSessions) {
  EXPECT_EQ(InitToken(1, "87654321", "Nope"), CKR_PIN_INCORRECT);
  EXPECT_EQ(Counter(*token, 1), 0x54);
  EXPECT_EQ(InitToken(1, "123", "Nope"), CKR_PIN_LEN_RANGE);
  CK_UTF8CHAR pin[] = "12345678";
  EXPECT_EQ(p11->C_InitToken(1, pin, 8, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(InitToken(2, kSoPin, "Nope"), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(InitToken(7, kSoPin, "Nope"), CKR_SLOT_ID_INVALID);
  Open(1, CKF_SERIAL_SESSION);
  EXPECT_EQ(InitToken(1, kSoPin, "Nope"), CKR_SESSION_EXISTS);
  EXPECT_EQ(Text(TokenInfo(1).label), "Tokra9000");
}

}  // namespace
}  // namespace p11_test
