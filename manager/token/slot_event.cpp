// SPDX-License-Identifier: Apache-2.0
#include "slot_event.h"

wxDEFINE_EVENT(SlotEvent, wxCommandEvent);

std::atomic<int> wxSlotEventClientData::liveCount{0};

wxSlotEventClientData::wxSlotEventClientData(CK_SLOT_ID id) : slotId(id) { ++liveCount; }

wxSlotEventClientData::~wxSlotEventClientData() { --liveCount; }

void tokra::QueueSlotEvent(wxEvtHandler* target, CK_SLOT_ID slotId) {
  if (target == nullptr) return;
  auto* event = new wxCommandEvent(SlotEvent, 0);
  event->SetClientObject(new wxSlotEventClientData(slotId));
  target->QueueEvent(event);
}

CK_SLOT_ID tokra::TakeSlotEventSlot(wxCommandEvent& event) {
  auto* payload = static_cast<wxSlotEventClientData*>(event.GetClientObject());
  if (payload == nullptr) return 0;
  const CK_SLOT_ID slotId = payload->slotId;
  event.SetClientObject(nullptr);
  delete payload;
  return slotId;
}
