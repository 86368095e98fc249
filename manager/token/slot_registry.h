// SPDX-License-Identifier: Apache-2.0
// The slots found at start-up, in ascending slot-id order. EnumerateSlots builds the
// map completely before it registers the module's event callback, and never changes
// it afterwards, so any thread (the callback's included) may walk it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "slot_record.h"

class wxEvtHandler;
class WorkerThread;

class SlotRegistry {
 public:
  using Slots = std::map<CK_SLOT_ID, std::unique_ptr<SlotRecord>>;
  // Finds the window a worker thread's events go to at the moment of sending.
  using EventTarget = std::function<wxEvtHandler*()>;

  static SlotRegistry& Instance();

  explicit SlotRegistry(std::string moduleName = "libtkrvx_p11.so",
                        tokra::ExtensionTable extensions = tokra::ExtensionTable::kRequired);
  ~SlotRegistry();
  SlotRegistry(const SlotRegistry&) = delete;
  SlotRegistry& operator=(const SlotRegistry&) = delete;

  // Registers `callback` (if any) through every record once the map is complete.
  bool EnumerateSlots(ModuleEventCallbackFn callback = nullptr);
  SlotRecord* Find(CK_SLOT_ID slotId) const;
  void OnTokenInserted(CK_SLOT_ID slotId);
  void OnTokenRemoved(CK_SLOT_ID slotId);

  bool StartMonitor(EventTarget target);
  bool StartTimeoutWatch(EventTarget target);
  // Stops both workers and returns once they ended. The monitor can only be woken from
  // the module's blocking wait by finalising the module, so this calls C_Finalize when
  // a monitor runs (after the timeout watch ended).
  void StopWorkers();

  const Slots& slots() const { return slots_; }

 private:
  // No module reports more slots than this; a larger count is treated as a failure.
  static constexpr CK_ULONG kMaxSlots = 4096;

  // A record for the slot, or null when the slot is skipped.
  std::unique_ptr<SlotRecord> MakeRecord(CK_SLOT_ID slotId) const;

  std::string moduleName_;
  tokra::ExtensionTable extensions_;
  Slots slots_;
  std::vector<std::unique_ptr<WorkerThread>> monitors_;
  std::vector<std::unique_ptr<WorkerThread>> timeoutWatches_;
};
