// SPDX-License-Identifier: Apache-2.0
// Login, logout, idle logins and PIN change: the module's login state over
// the card's PINs.
#include "token/token.h"

#include "interface/card_status.h"

namespace tkrvx {

CK_RV CheckPin(const CK_UTF8CHAR* pin, CK_ULONG len) {
  if (pin == nullptr && len != 0) return CKR_ARGUMENTS_BAD;
  if (len < kMinPinLen || len > kMaxPinLen) return CKR_PIN_LEN_RANGE;
  return CKR_OK;
}

CK_RV Token::Login(CK_USER_TYPE user, const CK_UTF8CHAR* pin, CK_ULONG pinLen, bool hasReadOnlySession) {
  if (user == CKU_CONTEXT_SPECIFIC) return CKR_OPERATION_NOT_INITIALIZED;
  if (user != CKU_USER && user != CKU_SO) return CKR_USER_TYPE_INVALID;
  if (m_loggedIn == user) return CKR_USER_ALREADY_LOGGED_IN;
  if (m_loggedIn != kNobody) return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
  if (user == CKU_SO && hasReadOnlySession) return CKR_SESSION_READ_ONLY_EXISTS;
  if (const CK_RV rv = CheckPin(pin, pinLen); rv != CKR_OK) return rv;

  const CardSequence sequence(*this);
  if (!sequence.Held()) return Failure(TR_LOCK_FAILED);
  const uint32_t rv =
      m_driver.VerifyPin(m_handle, user == CKU_SO ? kSoPin : kUserPin, pin, static_cast<uint32_t>(pinLen));
  if (rv != TR_OK) return Failure(rv);
  m_loggedIn = user;
  m_lastUse = IdleNow();
  m_expiryUnreported = false;
  if (user == CKU_SO) m_soPin.Keep(pin, pinLen);
  return CKR_OK;
}

bool Token::ExpireIdleLogin(CK_BYTE minutes, IdleTime now) {
  if (m_loggedIn == kNobody || minutes == 0 || now - m_lastUse < std::chrono::minutes(minutes)) return false;
  EndLogin();
  m_expiryUnreported = true;
  return true;
}

CK_RV Token::DropLoginLostOnCard(CK_USER_TYPE& lost) {
  lost = kNobody;
  if (m_loggedIn == kNobody) return CKR_OK;
  uint8_t response[TSP_DIRECT_RESPONSE_MAX];
  uint32_t len = sizeof response;
  uint32_t rv = TR_LOCK_FAILED;
  {
    // VERIFY without data and P1 = 00 (ISO/IEC 7816-4) asks for the PIN's
    // verified state and costs no try. Everyone using the token works inside
    // the PKI application; a card found elsewhere answers that it does not
    // know the PIN, which tells nothing and leaves the login. The library
    // knows a VERIFY selects nothing, so the store's open area stays selected.
    const CardSequence sequence(*this);
    const uint8_t ask[] = {0x00, 0x20, 0x00, static_cast<uint8_t>(m_loggedIn == CKU_SO ? kSoPin : kUserPin)};
    if (sequence.Held()) rv = m_driver.DirectCmd(m_handle, ask, sizeof ask, response, &len);
  }
  // A card that cannot tell leaves the login as it is; a token that has gone
  // does not stay.
  if (rv != TR_OK) return Failure(rv) == CKR_DEVICE_REMOVED ? CKR_DEVICE_REMOVED : CKR_OK;
  if (len < 2 || len > sizeof response) return CKR_OK;
  const uint16_t status = static_cast<uint16_t>(response[len - 2] << 8 | response[len - 1]);
  // Not verified (63 Cx: tries left) or blocked (69 83); any other answer
  // tells nothing.
  if (!card::IsSwVerifyFailed(status) && status != card::kSwAuthenticationBlocked) return CKR_OK;
  lost = m_loggedIn;
  ForgetLogin();  // nothing left to end on the card
  return CKR_OK;
}

CK_RV Token::Logout() {
  if (m_loggedIn == kNobody) return CKR_USER_NOT_LOGGED_IN;
  EndLogin();
  return CKR_OK;
}

void Token::EndLogin() {
  if (m_loggedIn != kNobody) EndCardLogin(m_loggedIn);
  ForgetLogin();
}

void Token::ForgetLogin() {
  m_loggedIn = kNobody;
  m_soPin.Forget();
}

void Token::EndCardLogin(CK_USER_TYPE user) const {
  const CardSequence sequence(*this);
  if (sequence.Held()) EndCardLoginInSequence(user);
}

void Token::EndCardLoginInSequence(CK_USER_TYPE user) const {
  // VERIFY without data and P1 = FF (ISO/IEC 7816-4) ends the PIN's verified
  // state; the PIN records live in the PKI application.
  if (m_driver.ChangeToPKIApp(m_handle) != TR_OK) return;
  const uint8_t reset[] = {0x00, 0x20, 0xFF, static_cast<uint8_t>(user == CKU_SO ? kSoPin : kUserPin)};
  uint8_t response[TSP_DIRECT_RESPONSE_MAX];
  uint32_t len = sizeof response;
  m_driver.DirectCmd(m_handle, reset, sizeof reset, response, &len);
}

CK_RV Token::SetPin(const CK_UTF8CHAR* oldPin, CK_ULONG oldLen, const CK_UTF8CHAR* newPin, CK_ULONG newLen) {
  if (const CK_RV rv = CheckPin(oldPin, oldLen); rv != CKR_OK) return rv;
  if (const CK_RV rv = CheckPin(newPin, newLen); rv != CKR_OK) return rv;

  const CardSequence sequence(*this);
  if (!sequence.Held()) return Failure(TR_LOCK_FAILED);
  const uint32_t rv = m_driver.ChangePin(m_handle, m_loggedIn == CKU_SO ? kSoPin : kUserPin, oldPin,
                                         static_cast<uint32_t>(oldLen), newPin, static_cast<uint32_t>(newLen));
  if (rv != TR_OK) {
    const CK_RV failure = Failure(rv);
    // The card counts a wrong old PIN as a failed verification, which ends
    // the verified state of the login it was for.
    if (m_loggedIn != kNobody && (failure == CKR_PIN_INCORRECT || failure == CKR_PIN_LOCKED)) {
      ForgetLogin();
    }
    return failure;
  }
  if (m_loggedIn == CKU_SO) m_soPin.Keep(newPin, newLen);
  if (m_loggedIn != kNobody) m_lastUse = IdleNow();
  return CKR_OK;
}

}  // namespace tkrvx
