// SPDX-License-Identifier: Apache-2.0
// State behind the vendor extension table: token names, event callbacks and
// the per-slot automatic logout.
#include "module/module.h"

#include "p11sim_control.h"

#include <cstring>

namespace p11sim {

namespace {
// Upper bound for SetLoginTimeout in minutes: 240 is accepted and 241 refused.
constexpr CK_BYTE kMaxLoginTimeout = 240;
}  // namespace

// Renames the token without a session handle. The slot itself must therefore have the normal user
// logged in, and an SO login is refused just like no login.
CK_RV Module::SetTokenName(CK_SLOT_ID id, CK_ULONG userType, CK_UTF8CHAR_PTR label32) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindPresentToken(id, slot); rv != CKR_OK) return rv;
  if (!label32) return CKR_ARGUMENTS_BAD;
  if (userType != CKU_USER) return CKR_USER_TYPE_INVALID;
  SlotRuntime& runtime = Runtime(id);
  if (runtime.login != LoginKind::kUser) return CKR_USER_NOT_LOGGED_IN;
  TokenState& token = *slot->token;
  if (token.writeProtected) return CKR_TOKEN_WRITE_PROTECTED;
  // Copies the full fixed width of the stored label, so the caller must supply that many bytes,
  // padded and not NUL-terminated.
  std::memcpy(token.label.data(), label32, token.label.size());
  // No session is involved, so UseSession has not restarted the idle time and it is done here.
  runtime.lastActivity = Now();
  Persist();
  events_.Post(id, P11SIM_EVENT_LABEL_CHANGED);
  return CKR_OK;
}

void Module::SetEventCallback(ModuleEventCallbackFn callback) { events_.Register(callback); }

CK_RV Module::SetLoginTimeout(CK_SLOT_ID id, CK_BYTE minutes) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindSlot(id, slot); rv != CKR_OK) return rv;
  if (minutes > kMaxLoginTimeout) return CKR_ARGUMENTS_BAD;
  // Zero turns the automatic logout off, because CheckExpiries skips such slots.
  slot->loginTimeoutMinutes = minutes;
  Runtime(id).lastActivity = Now();  // the idle time counts from the new setting
  Persist();
  return CKR_OK;
}

CK_RV Module::GetLoginTimeout(CK_SLOT_ID id, CK_BYTE* minutes) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindSlot(id, slot); rv != CKR_OK) return rv;
  if (!minutes) return CKR_ARGUMENTS_BAD;
  *minutes = slot->loginTimeoutMinutes;
  return CKR_OK;
}

// Reports an automatic logout once: the first call after CheckExpiries ended the login returns
// CKR_OK and clears the mark, and later calls describe the current login state.
CK_RV Module::CheckLoginTimeout(CK_SLOT_ID id) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindSlot(id, slot); rv != CKR_OK) return rv;
  SlotRuntime& runtime = Runtime(id);
  if (runtime.expiryPending) {
    runtime.expiryPending = false;
    return CKR_OK;
  }
  return runtime.login == LoginKind::kNone ? CKR_USER_NOT_LOGGED_IN : CKR_USER_ALREADY_LOGGED_IN;
}

}  // namespace p11sim
