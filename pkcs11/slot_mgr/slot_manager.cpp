// SPDX-License-Identifier: Apache-2.0
// Slot ids, the slot list and following the tokens on the buses.
#include "slot_mgr/slot_manager.h"

#include <optional>
#include <vector>

namespace tkrvx {

// Hands the listing of the buses to a fixed row of slots. The constructor makes them once, with id
// i + 1 at index i, which the lookup by id relies on. A refresh makes two passes under one lock,
// first for tokens already in slots, then for the names left over, and the queries walk the slots
// in id order.
SlotManager::SlotManager(const TspDriver& driver, SessionManager& sessions, EventDispatcher& events)
    : m_driver(driver) {
  for (size_t i = 0; i < kSlotCount; ++i) m_slots[i] = std::make_unique<Slot>(i + 1, driver, sessions, events);
}

void SlotManager::Refresh() {
  const std::lock_guard lock(m_refresh);
  std::optional<std::vector<DeviceName>> onTheBuses = m_driver.ListTokens();
  // A failed look at the buses tells nothing of tokens leaving.
  if (!onTheBuses) return;
  std::vector<DeviceName>& arrived = *onTheBuses;
  for (const auto& slot : m_slots) slot->Follow(arrived);
  auto next = arrived.begin();
  for (const auto& slot : m_slots) {
    if (next == arrived.end()) break;
    // A name is done with only when a slot takes it; otherwise the next slot is offered the same
    // one.
    if (slot->Receive(*next)) ++next;
  }
}

Slot* SlotManager::Find(CK_SLOT_ID id) const {
  if (id < 1 || id > kSlotCount) return nullptr;
  return m_slots[id - 1].get();
}

CK_RV SlotManager::GetSlotList(bool tokenPresent, CK_SLOT_ID* list, CK_ULONG* count) const {
  if (count == nullptr) return CKR_ARGUMENTS_BAD;
  std::vector<CK_SLOT_ID> ids;
  for (const auto& slot : m_slots) {
    if (!tokenPresent || slot->TokenPresent()) ids.push_back(slot->Id());
  }
  // Read before it is overwritten, as *count carries the room in and the number of ids out.
  const CK_ULONG capacity = *count;
  *count = ids.size();
  if (list == nullptr) return CKR_OK;
  if (capacity < ids.size()) return CKR_BUFFER_TOO_SMALL;
  std::copy(ids.begin(), ids.end(), list);
  return CKR_OK;
}

std::optional<CK_SLOT_ID> SlotManager::TakeEvent() const {
  for (const auto& slot : m_slots) {
    if (slot->TakeEvent()) return slot->Id();
  }
  return std::nullopt;
}

}  // namespace tkrvx
