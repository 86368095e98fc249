// SPDX-License-Identifier: Apache-2.0
// Receives SlotEvents the way the views do: takes the slot id and frees the payload.
#pragma once

#include <functional>
#include <vector>

#include <wx/event.h>

#include "token/slot_event.h"

class SlotEventSink : public wxEvtHandler {
 public:
  SlotEventSink() {
    Bind(SlotEvent, [this](wxCommandEvent& event) {
      const CK_SLOT_ID slot = tokra::TakeSlotEventSlot(event);
      received.push_back(slot);
      if (onEvent) onEvent(slot);
    });
  }
  // Handles queued events until `count` were received or a generous bound passed.
  bool WaitFor(std::size_t count) {
    for (int pass = 0; pass < 1000 && received.size() < count; ++pass) {
      HandlePending();
      if (received.size() < count) wxMilliSleep(10);
    }
    return received.size() >= count;
  }

  void HandlePending() {
    bool pending = false;
    {
      wxCriticalSectionLocker lock(m_pendingEventsLock);
      pending = m_pendingEvents != nullptr && !m_pendingEvents->IsEmpty();
    }
    if (pending) ProcessPendingEvents();
  }

  std::vector<CK_SLOT_ID> received;
  std::function<void(CK_SLOT_ID)> onEvent;
};
