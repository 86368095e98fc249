// SPDX-License-Identifier: Apache-2.0
// The application's open sessions: which slot each belongs to and whether it
// is read-write. Session handles are not reused while the module stays
// initialised, so a stale handle cannot reach a newer session. Thread-safe.
// A caller that holds a slot's lock may call it; it never takes a slot's lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <p11-kit/pkcs11.h>

#include "crypto/session_crypto.h"
#include "token/token.h"

namespace tkrvx {

struct Session {
  CK_SLOT_ID slot;
  CK_FLAGS flags;
  // Used under the slot's lock only; it ends with the session.
  std::shared_ptr<SessionCrypto> crypto;
  bool ReadWrite() const { return (flags & CKF_RW_SESSION) != 0; }
};

class SessionManager {
 public:
  CK_SESSION_HANDLE Open(CK_SLOT_ID slot, CK_FLAGS flags);
  std::optional<Session> Find(CK_SESSION_HANDLE handle) const;
  // False for an unknown handle.
  bool Close(CK_SESSION_HANDLE handle);
  void CloseSlot(CK_SLOT_ID slot);
  SessionCounts Count(CK_SLOT_ID slot) const;
  // Whether any session is open, with any slot.
  bool Any() const;

 private:
  mutable std::mutex m_lock;
  std::map<CK_SESSION_HANDLE, Session> m_sessions;
  CK_SESSION_HANDLE m_last = CK_INVALID_HANDLE;
};

}  // namespace tkrvx
