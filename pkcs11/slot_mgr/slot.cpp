// SPDX-License-Identifier: Apache-2.0
// A reader slot and the arrival and departure of its token.
#include "slot_mgr/slot.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "common/padded_text.h"

namespace tkrvx {

bool Slot::TokenPresent() const {
  const std::lock_guard lock(m_lock);
  return m_token != nullptr;
}

void Slot::GetInfo(CK_SLOT_INFO& info) const {
  info = CK_SLOT_INFO{};
  PadText(info.slotDescription, "Tokra9000 USB Reader " + std::to_string(m_id));
  PadText(info.manufacturerID, "Tokra");
  info.flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (TokenPresent() ? CKF_TOKEN_PRESENT : 0);
  info.hardwareVersion = {TKRVX_P11_VERSION_MAJOR, TKRVX_P11_VERSION_MINOR};
  info.firmwareVersion = {TKRVX_P11_VERSION_MAJOR, TKRVX_P11_VERSION_MINOR};
}

void Slot::Follow(std::vector<DeviceName>& onTheBuses) {
  const std::lock_guard lock(m_lock);
  if (!m_token) return;
  const auto found = std::find(onTheBuses.begin(), onTheBuses.end(), m_token->Name());
  if (found == onTheBuses.end()) {
    Empty();
    return;
  }
  onTheBuses.erase(found);
}

bool Slot::Receive(const DeviceName& name) {
  const std::lock_guard lock(m_lock);
  if (m_token) return false;
  std::unique_ptr<Token> token = Token::Open(m_driver, name);
  // The list of names may be older than a call that found this token gone
  // and emptied the slot: a token that could not be opened because it has
  // left is not kept as an unrecognised one.
  if (!token->Recognised() && !OnTheBuses(name)) return true;
  m_token = std::move(token);
  m_event = true;
  return true;
}

bool Slot::OnTheBuses(const DeviceName& name) const {
  const std::optional<std::vector<DeviceName>> now = m_driver.ListTokens();
  // A failed look tells nothing: the token is taken to be there.
  return !now || std::find(now->begin(), now->end(), name) != now->end();
}

bool Slot::TakeEvent() {
  const std::lock_guard lock(m_lock);
  return std::exchange(m_event, false);
}

CK_RV Slot::SetLoginTimeout(CK_BYTE minutes) {
  if (minutes > kMaxLoginTimeout) return CKR_ARGUMENTS_BAD;
  const std::lock_guard lock(m_lock);
  m_loginTimeout = minutes;
  return CKR_OK;
}

CK_BYTE Slot::LoginTimeout() const {
  const std::lock_guard lock(m_lock);
  return m_loginTimeout;
}

CK_RV Slot::Enter() {
  if (!m_token) return CKR_TOKEN_NOT_PRESENT;
  if (!m_token->Recognised()) return CKR_TOKEN_NOT_RECOGNIZED;
  return CheckLogin();
}

CK_RV Slot::CheckLogin() {
  // Card work under way holds the card and uses the login: asking would wait
  // for it, and the login is not idle.
  if (m_token->BusyOnCard()) return CKR_OK;
  if (m_token->ExpireIdleLogin(m_loginTimeout, IdleNow())) {
    m_events.Post(m_id, kEventLoginEnded);
    return CKR_OK;
  }
  CK_USER_TYPE lost = kNobody;
  const CK_RV rv = m_token->DropLoginLostOnCard(lost);
  if (lost != kNobody) m_events.Post(m_id, lost == CKU_SO ? kEventSoLoginLost : kEventUserLoginLost);
  return rv;
}

void Slot::Empty() {
  if (m_token->LoggedIn() != kNobody) m_events.Post(m_id, kEventLoginEnded);
  m_token.reset();
  m_sessions.CloseSlot(m_id);
  m_event = true;
}

}  // namespace tkrvx
