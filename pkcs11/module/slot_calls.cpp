// SPDX-License-Identifier: Apache-2.0
// Slots, tokens and mechanisms. C_GetSlotList, C_GetSlotInfo, C_GetTokenInfo
// and C_WaitForSlotEvent look at the buses first, as C_Initialize and
// C_OpenSession do, so an application that asks sees tokens come and go.
#include "module/module.h"

namespace tkrvx {

// Any tokenPresent value other than CK_FALSE limits the list to slots with a token.
CK_RV Module::GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID* list, CK_ULONG* count) {
  m_slots.Refresh();
  return m_slots.GetSlotList(tokenPresent != CK_FALSE, list, count);
}

// The slot pointer is taken before Refresh and used after it, here and in GetTokenInfo. Refresh
// must therefore leave existing slots where they are.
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
  // The session counts are taken inside the slot's lock, so they match the token state reported
  // with them.
  return slot->WithToken([&](Token& token) { return token.GetInfo(m_sessions.Count(id), *info); });
}

// Does not look at the buses, so it answers from what the last Refresh found.
CK_RV Module::GetMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE* list, CK_ULONG* count) {
  Slot* slot = m_slots.Find(id);
  if (slot == nullptr) return CKR_SLOT_ID_INVALID;
  return slot->WithToken([&](const Token& token) { return token.GetMechanismList(list, count); });
}

CK_RV Module::GetMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info) {
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  Slot* slot = m_slots.Find(id);
  if (slot == nullptr) return CKR_SLOT_ID_INVALID;
  return slot->WithToken([&](const Token& token) { return token.GetMechanismInfo(type, *info); });
}

// Takes an event that is already waiting before it thinks of blocking. A caller with
// CKF_DONT_BLOCK thus still gets a pending event, and CKR_NO_EVENT only when there is none.
CK_RV Module::WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID* slot, CK_VOID_PTR reserved) {
  if (slot == nullptr || reserved != nullptr) return CKR_ARGUMENTS_BAD;
  m_slots.Refresh();
  std::optional<CK_SLOT_ID> id = m_slots.TakeEvent();
  if (!id && (flags & CKF_DONT_BLOCK) != 0) return CKR_NO_EVENT;
  // Blocks while holding the module's shared lifecycle lock, so Finalize has to stop the watch
  // before it can take that lock for itself.
  if (!id) id = m_watch.WaitForEvent();
  if (!id) return CKR_CRYPTOKI_NOT_INITIALIZED;  // C_Finalize ended the wait
  *slot = *id;
  return CKR_OK;
}

}  // namespace tkrvx
