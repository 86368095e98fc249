// SPDX-License-Identifier: Apache-2.0
// The module's fixed set of reader slots, ids 1 to TKRVX_P11_SLOT_COUNT for the
// life of the process, and the tokens found on the USB buses in them. A token
// keeps its slot while it stays plugged in; one that arrives takes the lowest
// free slot, and waits for one when all are taken.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include <p11-kit/pkcs11.h>

#include "driver/tsp_driver.h"
#include "session_mgr/session_manager.h"
#include "slot_mgr/slot.h"

namespace tkrvx {

class SlotManager {
 public:
  static constexpr size_t kSlotCount = TKRVX_P11_SLOT_COUNT;

  SlotManager(const TspDriver& driver, SessionManager& sessions, EventDispatcher& events);

  // Looks at the buses: tokens that left empty their slots, new ones are
  // opened in free slots.
  void Refresh();
  // Null for an id that names no slot.
  Slot* Find(CK_SLOT_ID id) const;
  CK_RV GetSlotList(bool tokenPresent, CK_SLOT_ID* list, CK_ULONG* count) const;
  // The lowest slot whose token arrived or left since it was last reported.
  std::optional<CK_SLOT_ID> TakeEvent() const;

 private:
  const TspDriver& m_driver;
  std::mutex m_refresh;  // one look at the buses at a time; taken before any slot's lock
  std::array<std::unique_ptr<Slot>, kSlotCount> m_slots;
};

}  // namespace tkrvx
