// SPDX-License-Identifier: Apache-2.0
// The extension table's entries: the token name, the module's callback and
// the automatic logout of idle logins.
#include "module/module.h"

namespace tkrvx {

CK_RV Module::SetTokenName(CK_SLOT_ID id, const CK_UTF8CHAR* label) {
  Slot* slot = m_slots.Find(id);
  if (slot == nullptr) return CKR_SLOT_ID_INVALID;
  const CK_RV rv = slot->WithToken([&](Token& token) { return token.SetLabel(label); });
  if (rv == CKR_OK) m_events.Post(id, kEventLabelChanged);
  return rv;
}

void Module::SetEventCallback(ModuleEventCallbackFn callback) { m_events.SetCallback(callback); }

CK_RV Module::SetLoginTimeout(CK_SLOT_ID id, CK_BYTE minutes) {
  Slot* slot = m_slots.Find(id);
  if (slot == nullptr) return CKR_SLOT_ID_INVALID;
  return slot->SetLoginTimeout(minutes);
}

CK_RV Module::GetLoginTimeout(CK_SLOT_ID id, CK_BYTE* minutes) {
  if (minutes == nullptr) return CKR_ARGUMENTS_BAD;
  const Slot* slot = m_slots.Find(id);
  if (slot == nullptr) return CKR_SLOT_ID_INVALID;
  *minutes = slot->LoginTimeout();
  return CKR_OK;
}

// 0 only once for each login the module ended for idleness; otherwise whether
// a login stands.
CK_RV Module::CheckLoginTimeout(CK_SLOT_ID id) {
  Slot* slot = m_slots.Find(id);
  if (slot == nullptr) return CKR_SLOT_ID_INVALID;
  return slot->WithToken([](Token& token) {
    if (token.TakeExpiry()) return CKR_OK;
    return token.LoggedIn() == kNobody ? CKR_USER_NOT_LOGGED_IN : CKR_USER_ALREADY_LOGGED_IN;
  });
}

}  // namespace tkrvx
