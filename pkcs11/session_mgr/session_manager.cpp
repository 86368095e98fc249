// SPDX-License-Identifier: Apache-2.0
// The table of open sessions.
#include "session_mgr/session_manager.h"

namespace tkrvx {

CK_SESSION_HANDLE SessionManager::Open(CK_SLOT_ID slot, CK_FLAGS flags) {
  const std::lock_guard lock(m_lock);
  const CK_SESSION_HANDLE handle = ++m_last;
  m_sessions.emplace(handle, Session{slot, flags, std::make_shared<SessionCrypto>()});
  return handle;
}

std::optional<Session> SessionManager::Find(CK_SESSION_HANDLE handle) const {
  const std::lock_guard lock(m_lock);
  const auto found = m_sessions.find(handle);
  if (found == m_sessions.end()) return std::nullopt;
  return found->second;
}

bool SessionManager::Close(CK_SESSION_HANDLE handle) {
  const std::lock_guard lock(m_lock);
  return m_sessions.erase(handle) != 0;
}

void SessionManager::CloseSlot(CK_SLOT_ID slot) {
  const std::lock_guard lock(m_lock);
  std::erase_if(m_sessions, [slot](const auto& entry) { return entry.second.slot == slot; });
}

bool SessionManager::Any() const {
  const std::lock_guard lock(m_lock);
  return !m_sessions.empty();
}

SessionCounts SessionManager::Count(CK_SLOT_ID slot) const {
  const std::lock_guard lock(m_lock);
  SessionCounts counts;
  for (const auto& [handle, session] : m_sessions) {
    if (session.slot != slot) continue;
    ++counts.all;
    if (session.ReadWrite()) ++counts.readWrite;
  }
  return counts;
}

}  // namespace tkrvx
