// SPDX-License-Identifier: Apache-2.0
// Sessions, login, PIN change and the SO's token initialisation. The login
// belongs to the token and is shared by all of the application's sessions
// with it.
#include "module/module.h"
#include "object_mgr/object_manager.h"

namespace tkrvx {

// Opens the session and announces it to the object manager under one hold of the slot's lock, so
// no other call on the slot sees the one without the other.
CK_RV Module::OpenSession(CK_SLOT_ID id, CK_FLAGS flags, CK_SESSION_HANDLE* session) {
  if (session == nullptr) return CKR_ARGUMENTS_BAD;
  Slot* slot = m_slots.Find(id);
  if (slot == nullptr) return CKR_SLOT_ID_INVALID;
  if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
  // A token plugged in since the last look at the buses is noticed before the slot is asked for
  // it.
  m_slots.Refresh();
  const CK_RV rv = slot->WithToken([&](Token& token) {
    // The SO's login and read-only sessions exclude each other. This check covers a session opened
    // after the login; Login covers the other order.
    if ((flags & CKF_RW_SESSION) == 0 && token.LoggedIn() == CKU_SO) return CKR_SESSION_READ_WRITE_SO_EXISTS;
    *session = m_sessions.Open(id, flags);
    token.Objects().SessionOpened(*session, (flags & CKF_RW_SESSION) != 0);
    return CKR_OK;
  });
  // A token pulled while the session is open must end it, whether or not
  // the application calls.
  if (rv == CKR_OK) m_watch.SessionOpened();
  return rv;
}

// The session argument is a copy, so its slot can still be read after Close has removed the entry.
CK_RV Module::CloseSession(CK_SESSION_HANDLE handle) {
  return WithSession(handle, [&](const Session& session, Token& token) {
    m_sessions.Close(handle);
    token.Objects().SessionEnded(handle);
    // Counted after Close, so 0 means that this was the slot's last session and the shared login
    // ends with it. With two sessions open, the first close leaves a count of 1 and the login
    // stands.
    if (m_sessions.Count(session.slot).all == 0) token.EndLogin();
    return CKR_OK;
  });
}

// Needs no count before EndLogin, as no session of the slot is left. It succeeds on a slot without
// sessions too.
CK_RV Module::CloseAllSessions(CK_SLOT_ID id) {
  Slot* slot = m_slots.Find(id);
  if (slot == nullptr) return CKR_SLOT_ID_INVALID;
  return slot->WithToken([&](Token& token) {
    m_sessions.CloseSlot(id);
    token.Objects().AllSessionsEnded();
    token.EndLogin();
    return CKR_OK;
  });
}

CK_RV Module::GetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO* info) {
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  return WithSession(handle, [&](const Session& session, const Token& token) {
    *info = CK_SESSION_INFO{};
    info->slotID = session.slot;
    info->flags = session.flags;
    const bool rw = session.ReadWrite();
    // An SO login needs no look at rw, since read-only sessions cannot stand beside it.
    switch (token.LoggedIn()) {
      case CKU_SO: info->state = CKS_RW_SO_FUNCTIONS; break;
      case CKU_USER: info->state = rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS; break;
      default: info->state = rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION; break;
    }
    return CKR_OK;
  });
}

CK_RV Module::Login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, const CK_UTF8CHAR* pin, CK_ULONG pinLen) {
  return WithSession(handle, [&](const Session& session, Token& token) {
    const SessionCounts counts = m_sessions.Count(session.slot);
    // Tells the token whether a read-only session exists. With 3 sessions of which 2 are
    // read-write, 3 > 2 is true; with 2 of 2 it is false.
    return token.Login(user, pin, pinLen, counts.all > counts.readWrite);
  });
}

CK_RV Module::Logout(CK_SESSION_HANDLE handle) {
  return WithSession(handle, [](const Session&, Token& token) { return token.Logout(); });
}

CK_RV Module::SetPin(CK_SESSION_HANDLE handle, const CK_UTF8CHAR* oldPin, CK_ULONG oldLen, const CK_UTF8CHAR* newPin,
                     CK_ULONG newLen) {
  return WithSession(handle, [&](const Session& session, Token& token) {
    if (!session.ReadWrite()) return CKR_SESSION_READ_ONLY;
    return token.SetPin(oldPin, oldLen, newPin, newLen);
  });
}

CK_RV Module::InitPin(CK_SESSION_HANDLE handle, const CK_UTF8CHAR* pin, CK_ULONG pinLen) {
  return WithSession(handle, [&](const Session&, Token& token) { return token.InitPin(pin, pinLen); });
}

CK_RV Module::InitToken(CK_SLOT_ID id, const CK_UTF8CHAR* soPin, CK_ULONG soPinLen, const CK_UTF8CHAR* label) {
  Slot* slot = m_slots.Find(id);
  if (slot == nullptr) return CKR_SLOT_ID_INVALID;
  m_slots.Refresh();
  return slot->WithToken([&](Token& token) {
    // Checked under the slot's lock, which OpenSession also takes, so no session can open between
    // this check and the initialisation.
    if (m_sessions.Count(id).all != 0) return CKR_SESSION_EXISTS;
    return token.InitToken(soPin, soPinLen, label);
  });
}

}  // namespace tkrvx
