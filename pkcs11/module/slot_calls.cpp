// C_GetSlotList, C_GetSlotInfo and C_GetTokenInfo. Each looks at the buses
// first, as C_Initialize and C_OpenSession do, so an application that asks
// sees tokens come and go.
#include "module/module.h"

namespace tkrvx {

CK_RV Module::GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID* list, CK_ULONG* count) {
  m_slots.Refresh();
  return m_slots.GetSlotList(tokenPresent != CK_FALSE, list, count);
}

CK_RV Module::GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO* info) {
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  const Slot* slot = m_slots.Find(id);
  if (slot == nullptr) return CKR_SLOT_ID_INVALID;
  m_slots.Refresh();
  slot->GetInfo(*info);
  return CKR_OK;
}

CK_RV Module::GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO* info) {
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  Slot* slot = m_slots.Find(id);
  if (slot == nullptr) return CKR_SLOT_ID_INVALID;
  m_slots.Refresh();
  return slot->WithToken([&](Token& token) { return token.GetInfo(m_sessions.Count(id), *info); });
}

}  // namespace tkrvx
