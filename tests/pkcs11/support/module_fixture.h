// SPDX-License-Identifier: Apache-2.0
// The module as an application sees it, through its function list, over
// virtual tokens on buses of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "virtual_token.h"

namespace p11_test {

using tkr9k_test::VirtualToken;

inline constexpr char kUserPin[] = "1234";
inline constexpr char kSoPin[] = "12345678";

// A fixed-width PKCS#11 text field without its padding blanks.
template <size_t N>
std::string Text(const CK_UTF8CHAR (&field)[N]) {
  std::string text(reinterpret_cast<const char*>(field), N);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Finalises the module before the tokens go.
  void TearDown() override;

  void Initialize();
  // A personalised token on a bus of its own; options override the defaults.
  VirtualToken& AddToken(const usbsim_personalisation* options = nullptr, usbsim_layout layout = USBSIM_PERSONALISED);

  std::vector<CK_SLOT_ID> Slots(bool tokenPresent);
  CK_TOKEN_INFO TokenInfo(CK_SLOT_ID slot);
  CK_SESSION_HANDLE Open(CK_SLOT_ID slot, CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION);
  CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string& pin);
  CK_RV SetPin(CK_SESSION_HANDLE session, const std::string& oldPin, const std::string& newPin);
  CK_RV InitPin(CK_SESSION_HANDLE session, const std::string& pin);
  // label is blank-padded to 32 bytes.
  CK_RV InitToken(CK_SLOT_ID slot, const std::string& soPin, const std::string& label);
  CK_STATE State(CK_SESSION_HANDLE session);
  // The card's retry counter byte of PIN reference 0 (user) or 1 (SO).
  static uint8_t Counter(const VirtualToken& token, unsigned ref);
  // The status word the card answers a command with, sent as another process
  // would, past the module (0 when it could not be sent).
  static uint16_t CardStatus(const VirtualToken& token, std::vector<uint8_t> apdu);

  CK_FUNCTION_LIST* p11 = nullptr;
  std::vector<std::unique_ptr<VirtualToken>> tokens;
};

// The module initialised over one personalised token, in slot 1.
class OneTokenTest : public ModuleTest {
 protected:
  void SetUp() override;

  VirtualToken* token = nullptr;
};

}  // namespace p11_test
