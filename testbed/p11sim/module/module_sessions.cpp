// SPDX-License-Identifier: Apache-2.0
// Sessions, logins and PIN management.
#include "module/module.h"

#include <cstring>

namespace p11sim {

CK_RV Module::OpenSession(CK_SLOT_ID id, CK_FLAGS flags, CK_SESSION_HANDLE_PTR handle) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindPresentToken(id, slot); rv != CKR_OK) return rv;
  if (!(flags & CKF_SERIAL_SESSION)) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
  if (!handle) return CKR_ARGUMENTS_BAD;
  bool readWrite = flags & CKF_RW_SESSION;
  const TokenState& token = *slot->token;
  if (readWrite && token.writeProtected) return CKR_TOKEN_WRITE_PROTECTED;
  if (!readWrite && Runtime(id).login == LoginKind::kSo) return CKR_SESSION_READ_WRITE_SO_EXISTS;
  if (SessionCount(id, false) >= token.maxSessions) return CKR_SESSION_COUNT;
  if (readWrite && SessionCount(id, true) >= token.maxRwSessions) return CKR_SESSION_COUNT;
  *handle = nextSession_++;
  sessions_[*handle] = Session{id, readWrite, false, {}, 0, {}};
  return CKR_OK;
}

CK_RV Module::CloseSession(CK_SESSION_HANDLE handle) {
  Lock lock = Acquire();
  // Looks the handle up directly, because CloseSessionNow silently ignores an unknown one.
  if (!sessions_.contains(handle)) return CKR_SESSION_HANDLE_INVALID;
  CloseSessionNow(handle);
  return CKR_OK;
}

CK_RV Module::CloseAllSessions(CK_SLOT_ID id) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindPresentToken(id, slot); rv != CKR_OK) return rv;
  // Also ends the login and removes the session objects of the slot.
  CloseSessionsOf(id);
  return CKR_OK;
}

CK_RV Module::GetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO_PTR info) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  // Asking for information counts as activity too, because UseSession restarts the idle time.
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  if (!info) return CKR_ARGUMENTS_BAD;
  info->slotID = session->slot;
  info->state = SessionState(*session);
  info->flags = CKF_SERIAL_SESSION | (session->readWrite ? CKF_RW_SESSION : 0);
  info->ulDeviceError = 0;
  return CKR_OK;
}

// Logs the whole slot in, so its other sessions change state with this one. Switching between user
// and SO needs a logout first.
CK_RV Module::Login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  if (user != CKU_USER && user != CKU_SO) return CKR_USER_TYPE_INVALID;
  SlotRuntime& runtime = Runtime(session->slot);
  LoginKind wanted = user == CKU_SO ? LoginKind::kSo : LoginKind::kUser;
  if (runtime.login == wanted) return CKR_USER_ALREADY_LOGGED_IN;
  if (runtime.login != LoginKind::kNone) return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
  // Equal counts mean that no read-only session is open. With three sessions of which two are
  // read-write, 3 != 2 and the SO login is refused.
  if (wanted == LoginKind::kSo && SessionCount(session->slot, false) != SessionCount(session->slot, true)) {
    return CKR_SESSION_READ_ONLY_EXISTS;
  }
  TokenState& token = *slot->token;
  // A reference, so that the try counter changed by CheckPin is the one stored in the token.
  PinState& stored = wanted == LoginKind::kSo ? token.soPin : token.userPin;
  if (stored.hash.empty()) {
    // A blank token has no SO PIN to match; an uninitialised user PIN is its own error.
    return wanted == LoginKind::kUser ? CKR_USER_PIN_NOT_INITIALIZED : CKR_PIN_INCORRECT;
  }
  if (CK_RV rv = CheckPin(stored, token, pin, pinLen); rv != CKR_OK) return rv;
  runtime.login = wanted;
  runtime.lastActivity = Now();
  return CKR_OK;
}

// Session objects survive a logout, but private ones can no longer be found until the user logs in
// again.
CK_RV Module::Logout(CK_SESSION_HANDLE handle) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  if (Runtime(session->slot).login == LoginKind::kNone) return CKR_USER_NOT_LOGGED_IN;
  EndLogin(session->slot);
  return CKR_OK;
}

// Erases the token and relabels it. A token without an SO PIN takes the given one as its own;
// otherwise the PIN must match, and a wrong one costs an SO try.
CK_RV Module::InitToken(CK_SLOT_ID id, CK_UTF8CHAR_PTR soPin, CK_ULONG soPinLen, CK_UTF8CHAR_PTR label) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindPresentToken(id, slot); rv != CKR_OK) return rv;
  if (!soPin || !label) return CKR_ARGUMENTS_BAD;
  TokenState& token = *slot->token;
  if (token.writeProtected) return CKR_TOKEN_WRITE_PROTECTED;
  // Closing a session removes its objects, so once no session is left the erase below meets token
  // objects only.
  if (SessionCount(id, false) > 0) return CKR_SESSION_EXISTS;
  if (token.soPin.hash.empty()) {
    if (CK_RV rv = StorePin(token.soPin, token, soPin, soPinLen, kDefaultSoTries); rv != CKR_OK) return rv;
  } else if (CK_RV rv = CheckPin(token.soPin, token, soPin, soPinLen); rv != CKR_OK) {
    return rv;
  }
  // Comes after the PIN check, so a wrong SO PIN leaves the objects untouched.
  DestroyObjectsOf(id);
  std::memcpy(token.label.data(), label, token.label.size());
  // With an empty hash, Login reports the user PIN as not initialised until InitPIN stores a new
  // one.
  token.userPin.hash.clear();
  // A limit already set for this token is kept; the default fills in only where none exists.
  if (token.userPin.maxTries == 0) token.userPin.maxTries = kDefaultUserTries;
  token.userPin.triesLeft = token.userPin.maxTries;
  token.initialized = true;
  Persist();
  return CKR_OK;
}

// Lets the SO set the user PIN without knowing the old one. StorePin also refills the tries, so
// this unlocks a locked user PIN.
CK_RV Module::InitPIN(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  if (!session->readWrite) return CKR_SESSION_READ_ONLY;
  if (Runtime(session->slot).login != LoginKind::kSo) return CKR_USER_NOT_LOGGED_IN;
  TokenState& token = *slot->token;
  if (CK_RV rv = StorePin(token.userPin, token, pin, pinLen, kDefaultUserTries); rv != CKR_OK) return rv;
  Persist();
  return CKR_OK;
}

CK_RV Module::SetPIN(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLen, CK_UTF8CHAR_PTR newPin,
                     CK_ULONG newLen) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  if (!session->readWrite) return CKR_SESSION_READ_ONLY;
  if (!oldPin || !newPin) return CKR_ARGUMENTS_BAD;
  TokenState& token = *slot->token;
  // Without an SO login the user PIN is the one changed, even if nobody is logged in.
  bool so = Runtime(session->slot).login == LoginKind::kSo;
  PinState& stored = so ? token.soPin : token.userPin;
  if (stored.hash.empty()) return so ? CKR_PIN_INCORRECT : CKR_USER_PIN_NOT_INITIALIZED;
  // Tested before the old PIN, so a new PIN of bad length does not cost a try.
  if (newLen < token.minPinLen || newLen > token.maxPinLen) return CKR_PIN_LEN_RANGE;
  // Works on the same counter as Login, so wrong old PINs given here can lock the PIN.
  if (CK_RV rv = CheckPin(stored, token, oldPin, oldLen); rv != CKR_OK) return rv;
  if (CK_RV rv = StorePin(stored, token, newPin, newLen, stored.maxTries); rv != CKR_OK) return rv;
  Persist();
  return CKR_OK;
}

}  // namespace p11sim
