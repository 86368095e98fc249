// SPDX-License-Identifier: Apache-2.0
#include "module_fixture.h"

namespace p11_test {

// Drives the module through the function list that SetUp fetches, with virtual tokens standing in
// for hardware. A test adds its tokens, initialises the module and then works through thin
// wrappers around the calls. Wrappers that return a CK_RV leave the verdict to the test; those
// that return a value check the call themselves with EXPECT_EQ, so a failure is recorded and the
// test goes on with whatever default was set beforehand. Counter and CardStatus go round p11 and
// ask the token's state file directly.
void ModuleTest::SetUp() {
  tkr9k_test::EnableLibraryLogOnStderr();
  ASSERT_EQ(C_GetFunctionList(&p11), CKR_OK);
}

void ModuleTest::TearDown() { p11->C_Finalize(nullptr); }

void ModuleTest::Initialize() { ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK); }

// The returned reference survives later calls: the vector may move its unique_ptrs as it grows,
// but not the tokens they own. Without options the state file is left as the VirtualToken
// constructor made it.
VirtualToken& ModuleTest::AddToken(const usbsim_personalisation* options, usbsim_layout layout) {
  tokens.push_back(std::make_unique<VirtualToken>(layout));
  VirtualToken& token = *tokens.back();
  if (options != nullptr) {
    EXPECT_EQ(usbsim_state_create(token.StatePath().c_str(), layout, options), 0) << usbsim_last_error();
  }
  return token;
}

// The first call, with no buffer, only asks for the number of slots. The second may lower count,
// and the resize then drops the unused tail.
std::vector<CK_SLOT_ID> ModuleTest::Slots(bool tokenPresent) {
  CK_ULONG count = 0;
  EXPECT_EQ(p11->C_GetSlotList(tokenPresent, nullptr, &count), CKR_OK);
  std::vector<CK_SLOT_ID> slots(count);
  EXPECT_EQ(p11->C_GetSlotList(tokenPresent, slots.data(), &count), CKR_OK);
  slots.resize(count);
  return slots;
}

CK_TOKEN_INFO ModuleTest::TokenInfo(CK_SLOT_ID slot) {
  CK_TOKEN_INFO info{};
  EXPECT_EQ(p11->C_GetTokenInfo(slot, &info), CKR_OK);
  return info;
}

CK_SESSION_HANDLE ModuleTest::Open(CK_SLOT_ID slot, CK_FLAGS flags) {
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  EXPECT_EQ(p11->C_OpenSession(slot, flags, nullptr, nullptr, &session), CKR_OK);
  return session;
}

namespace {

// PKCS#11 takes PINs and labels through non-const pointers, so callers pass a local copy that
// lives until the call returns.
CK_UTF8CHAR* Utf8(std::string& text) { return reinterpret_cast<CK_UTF8CHAR*>(text.data()); }

}  // namespace

CK_RV ModuleTest::Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string& pin) {
  std::string copy = pin;
  return p11->C_Login(session, user, Utf8(copy), copy.size());
}

CK_RV ModuleTest::SetPin(CK_SESSION_HANDLE session, const std::string& oldPin, const std::string& newPin) {
  std::string oldCopy = oldPin;
  std::string newCopy = newPin;
  return p11->C_SetPIN(session, Utf8(oldCopy), oldCopy.size(), Utf8(newCopy), newCopy.size());
}

CK_RV ModuleTest::InitPin(CK_SESSION_HANDLE session, const std::string& pin) {
  std::string copy = pin;
  return p11->C_InitPIN(session, Utf8(copy), copy.size());
}

CK_RV ModuleTest::InitToken(CK_SLOT_ID slot, const std::string& soPin, const std::string& label) {
  std::string pin = soPin;
  std::string padded = label;
  // C_InitToken gets no label length and takes exactly 32 bytes. "Reissued" becomes 8 characters
  // and 24 blanks; a longer label is cut.
  padded.resize(32, ' ');
  return p11->C_InitToken(slot, Utf8(pin), pin.size(), Utf8(padded));
}

CK_STATE ModuleTest::State(CK_SESSION_HANDLE session) {
  CK_SESSION_INFO info{};
  EXPECT_EQ(p11->C_GetSessionInfo(session, &info), CKR_OK);
  return info.state;
}

uint8_t ModuleTest::Counter(const VirtualToken& token, unsigned ref) {
  uint8_t counter = 0;
  EXPECT_EQ(usbsim_pin_counter(token.StatePath().c_str(), ref, &counter), 0) << usbsim_last_error();
  return counter;
}

uint16_t ModuleTest::CardStatus(const VirtualToken& token, std::vector<uint8_t> apdu) {
  uint8_t response[258] = {};
  size_t len = sizeof response;
  EXPECT_EQ(usbsim_card_transmit(token.StatePath().c_str(), apdu.data(), apdu.size(), response, &len), 0)
      << usbsim_last_error();
  // The status word is the last two bytes, high byte first: 63 C5 gives 0x63C5. A reply under two
  // bytes would make len - 2 wrap around.
  if (len < 2 || len > sizeof response) return 0;
  return static_cast<uint16_t>(response[len - 2] << 8 | response[len - 1]);
}

void OneTokenTest::SetUp() {
  ModuleTest::SetUp();
  token = &AddToken();
  Initialize();
}

}  // namespace p11_test
