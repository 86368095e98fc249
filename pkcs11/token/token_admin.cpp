// SPDX-License-Identifier: Apache-2.0
// Work on a token that needs a login: a new user PIN from the SO, a new label.
#include "object_mgr/object_manager.h"
#include "token/token_card.h"

namespace tkrvx {

CK_RV Token::InitPin(const CK_UTF8CHAR* pin, CK_ULONG pinLen) {
  if (m_loggedIn != CKU_SO) return CKR_USER_NOT_LOGGED_IN;
  if (const CK_RV rv = CheckPin(pin, pinLen); rv != CKR_OK) return rv;
  // The SO logged in, but no locked page could be had to keep the PIN in.
  if (!m_soPin.Held()) return CKR_HOST_MEMORY;

  const CardSequence sequence(*this);
  if (!sequence.Held()) return Failure(TR_LOCK_FAILED);
  const uint32_t rv = m_driver.InitPin(m_handle, m_soPin.Bytes(), static_cast<uint32_t>(m_soPin.Size()), pin,
                                       static_cast<uint32_t>(pinLen));
  if (rv != TR_OK) return Failure(rv);
  m_lastUse = IdleNow();
  return CKR_OK;
}

CK_RV Token::SetLabel(const CK_UTF8CHAR* label) {
  if (label == nullptr) return CKR_ARGUMENTS_BAD;
  if (m_loggedIn == kNobody) return CKR_USER_NOT_LOGGED_IN;
  const CardSequence sequence(*this);
  if (!sequence.Held()) return Failure(TR_LOCK_FAILED);
  const uint32_t rv = m_driver.SetProperty(m_handle, kPropLabel, label, kLabelSize);
  if (rv != TR_OK) return Failure(rv);
  m_lastUse = IdleNow();
  return CKR_OK;
}

CK_RV Token::InitToken(const CK_UTF8CHAR* soPin, CK_ULONG soPinLen, const CK_UTF8CHAR* label) {
  if (label == nullptr) return CKR_ARGUMENTS_BAD;
  if (const CK_RV rv = CheckPin(soPin, soPinLen); rv != CKR_OK) return rv;

  const CardSequence sequence(*this);
  if (!sequence.Held()) return Failure(TR_LOCK_FAILED);
  const uint32_t verified = m_driver.VerifyPin(m_handle, kSoPin, soPin, static_cast<uint32_t>(soPinLen));
  if (verified != TR_OK) return Failure(verified);
  Card card(*this);
  CK_RV rv = m_objects->Erase(card);
  if (rv == CKR_OK) {
    const uint32_t named = m_driver.SetProperty(m_handle, kPropLabel, label, kLabelSize);
    if (named != TR_OK) rv = Failure(named);
  }
  // The check of the SO PIN is no login: the card must not keep it verified
  // for every process. An SO logged in elsewhere loses its login with it.
  EndCardLoginInSequence(CKU_SO);
  return rv;
}

}  // namespace tkrvx
