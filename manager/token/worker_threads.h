// The two detached worker threads: the slot-event monitor and the login-timeout watch.
#pragma once

#include <wx/thread.h>

#include "slot_registry.h"

// Waits inside the module for token insertion and removal, refreshes the slot's
// record and queues a SlotEvent to the slot tree.
class wxMonitorThread : public wxThread {
 public:
  explicit wxMonitorThread(SlotRegistry::EventTarget target);
  SlotRegistry* registry = nullptr;

 protected:
  ExitCode Entry() override;

 private:
  SlotRegistry::EventTarget target_;
};

// Asks the module once a second whether a login expired; refreshes the record and
// queues a SlotEvent to the token information panel.
class isTimeOutThread : public wxThread {
 public:
  explicit isTimeOutThread(SlotRegistry::EventTarget target);
  SlotRegistry* registry = nullptr;

  // One pass over the registry; exposed so the pass can be exercised without the sleep.
  void CheckAllSlots(AuxFunctionList* aux);

 protected:
  ExitCode Entry() override;

 private:
  SlotRegistry::EventTarget target_;
};

// Creates the system thread, attaches the registry and runs it; deletes it on failure.
template <class Thread>
bool StartWorker(Thread* thread, SlotRegistry& registry) {
  if (thread->Create() != wxTHREAD_NO_ERROR) {
    delete thread;
    return false;
  }
  thread->registry = &registry;
  if (thread->Run() != wxTHREAD_NO_ERROR) {
    delete thread;
    return false;
  }
  return true;
}
