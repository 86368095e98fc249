// SPDX-License-Identifier: Apache-2.0
// The one custom event that hands a slot id from a worker thread to the GUI thread.
// Its payload is created by the sender and deleted by the handler that receives it.
#pragma once

#include <atomic>

#include <wx/clntdata.h>
#include <wx/event.h>

#include <p11-kit/pkcs11.h>

wxDECLARE_EVENT(SlotEvent, wxCommandEvent);

class wxSlotEventClientData : public wxClientData {
 public:
  explicit wxSlotEventClientData(CK_SLOT_ID id);
  ~wxSlotEventClientData() override;

  // Payloads not yet deleted; lets tests prove each is freed exactly once.
  static int LiveCount() { return liveCount.load(); }

  CK_SLOT_ID slotId;

 private:
  static std::atomic<int> liveCount;
};

namespace tokra {

// Queues a SlotEvent for `slotId` to `target` (thread-safe); does nothing without target.
void QueueSlotEvent(wxEvtHandler* target, CK_SLOT_ID slotId);
// Takes the slot id out of a received SlotEvent and deletes its payload; 0 without payload.
CK_SLOT_ID TakeSlotEventSlot(wxCommandEvent& event);

}  // namespace tokra
