// SPDX-License-Identifier: Apache-2.0
// One reader slot: a fixed id and at most one token. The slot's lock is the
// token's lock in this process: every use of the token's state, and its
// arrival and departure, happen under it. Only long card work runs beside
// it, on the card alone (see WithLongCardWork).
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "driver/tsp_driver.h"
#include "events/event_dispatcher.h"
#include "session_mgr/session_manager.h"
#include "token/token.h"

namespace tkrvx {

class Slot {
 public:
  Slot(CK_SLOT_ID id, const TspDriver& driver, SessionManager& sessions, EventDispatcher& events)
      : m_id(id), m_driver(driver), m_sessions(sessions), m_events(events) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  CK_SLOT_ID Id() const { return m_id; }
  bool TokenPresent() const;
  void GetInfo(CK_SLOT_INFO& info) const;

  // Keeps the token if its name is among the tokens on the buses, and takes
  // that name out of them; otherwise the token has left and the slot empties.
  void Follow(std::vector<DeviceName>& onTheBuses);
  // Opens the token of name in the slot if it is empty; false if it is not.
  // A token gone before it could be opened leaves the slot empty.
  bool Receive(const DeviceName& name);
  // Whether a token arrived or left since the last call.
  bool TakeEvent();

  // The automatic logout: minutes of idle login, 0 for none (at most 240).
  CK_RV SetLoginTimeout(CK_BYTE minutes);
  CK_BYTE LoginTimeout() const;

  // Runs use(token) under the slot's lock with the slot's token, which must
  // be present and recognised, after ending its login if that has been idle
  // too long or the card no longer holds it. A token found removed leaves the
  // slot, and its sessions end.
  template <typename Use>
  CK_RV WithToken(Use use) {
    const std::lock_guard lock(m_lock);
    CK_RV rv = Enter();
    if (rv == CKR_OK) rv = use(*m_token);
    if (rv == CKR_DEVICE_REMOVED) Empty();
    return rv;
  }

  // For card work too long to hold the slot's lock over: prepare(token) as
  // WithToken runs use; when it succeeds, work(token) with the lock free,
  // the token kept alive and busy on the card; then, under the lock again,
  // finish(token, work's result, whether the token is still the slot's).
  template <typename Prepare, typename Work, typename Finish>
  CK_RV WithLongCardWork(Prepare prepare, Work work, Finish finish) {
    std::shared_ptr<Token> token;
    {
      const std::lock_guard lock(m_lock);
      CK_RV rv = Enter();
      if (rv == CKR_OK) rv = prepare(*m_token);
      if (rv == CKR_DEVICE_REMOVED) Empty();
      if (rv != CKR_OK) return rv;
      token = m_token;
      token->BeginLongCardWork();
    }
    CK_RV worked = CKR_OK;
    try {
      worked = work(std::as_const(*token));
    } catch (...) {
      const std::lock_guard lock(m_lock);
      token->EndLongCardWork();
      throw;
    }
    const std::lock_guard lock(m_lock);
    token->EndLongCardWork();
    const bool stays = m_token == token;
    const CK_RV rv = finish(*token, worked, stays);
    if (stays && rv == CKR_DEVICE_REMOVED) Empty();
    return rv;
  }

  static constexpr CK_BYTE kMaxLoginTimeout = 240;

 private:
  // The token leaves: its sessions and its login end with it, and the slot
  // has an event. The caller holds m_lock.
  void Empty();
  bool OnTheBuses(const DeviceName& name) const;
  // The checks of every use of the token, under m_lock: present,
  // recognised, and its login still standing.
  CK_RV Enter();
  // Ends an idle login, or one the card no longer holds, and tells the
  // application; CKR_DEVICE_REMOVED when the token was found gone. The caller
  // holds m_lock; the token is recognised.
  CK_RV CheckLogin();

  const CK_SLOT_ID m_id;
  const TspDriver& m_driver;
  SessionManager& m_sessions;
  EventDispatcher& m_events;
  mutable std::mutex m_lock;
  CK_BYTE m_loginTimeout = 0;  // guarded by m_lock
  // Guarded by m_lock; shared with long card work, which keeps it alive.
  std::shared_ptr<Token> m_token;
  bool m_event = false;  // guarded by m_lock
};

}  // namespace tkrvx
