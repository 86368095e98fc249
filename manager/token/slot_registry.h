// The slots found at start-up, in ascending slot-id order. The map is filled once
// by EnumerateSlots and never changed afterwards, so any thread may walk it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "slot_record.h"

class wxEvtHandler;

class SlotRegistry {
 public:
  using Slots = std::map<CK_SLOT_ID, std::unique_ptr<SlotRecord>>;
  // Finds the window a worker thread's events go to at the moment of sending.
  using EventTarget = std::function<wxEvtHandler*()>;

  static SlotRegistry& Instance();

  explicit SlotRegistry(std::string moduleName = "libtkrvx_p11.so");
  SlotRegistry(const SlotRegistry&) = delete;
  SlotRegistry& operator=(const SlotRegistry&) = delete;

  bool EnumerateSlots();
  void AddSlot(CK_SLOT_ID slotId);
  SlotRecord* Find(CK_SLOT_ID slotId) const;
  void OnTokenInserted(CK_SLOT_ID slotId);
  void OnTokenRemoved(CK_SLOT_ID slotId);

  bool StartMonitor(EventTarget target);
  bool StartTimeoutWatch(EventTarget target);

  const Slots& slots() const { return slots_; }

 private:
  // No module reports more slots than this; a larger count is treated as a failure.
  static constexpr CK_ULONG kMaxSlots = 4096;

  std::string moduleName_;
  Slots slots_;
};
