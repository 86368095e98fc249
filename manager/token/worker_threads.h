// SPDX-License-Identifier: Apache-2.0
// The two worker threads, the slot-event monitor and the login-timeout watch.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include <wx/thread.h>

#include "slot_registry.h"
#include "wait_pacer.h"

// What both workers share: the registry, the target of their events and a stop request.
// The program itself never stops them (Exit ends the process at once); the registry's
// StopWorkers does, for tests and any path that finalises the module. They are
// joinable so that a stop can await their very end.
class WorkerThread : public wxThread {
 public:
  explicit WorkerThread(SlotRegistry::EventTarget target);
  SlotRegistry* registry = nullptr;

  void RequestStop();

 protected:
  bool StopRequested() const;
  // Waits `period` or until a stop is requested; true when stopping.
  bool Pause(std::chrono::milliseconds period);
  // Queues a SlotEvent for the slot to the target of the moment.
  void Report(CK_SLOT_ID slotId) const;

 private:
  SlotRegistry::EventTarget target_;
  mutable std::mutex stopMutex_;
  std::condition_variable stopChanged_;
  bool stopRequested_ = false;
};

// Waits inside the module for token insertion and removal, refreshes the slot's
// record and then queues a SlotEvent to the slot tree. A module whose wait keeps
// returning at once is paced like one whose wait fails.
class wxMonitorThread : public WorkerThread {
 public:
  using WorkerThread::WorkerThread;

 protected:
  ExitCode Entry() noexcept override;

 private:
  // One wait and its record update and event; false once a stop was requested.
  bool WatchOnce(CK_FUNCTION_LIST_PTR p11);
  // The slot's record update and event after a wait that reported it; false when the
  // slot's token neither came nor went since the wait before (or the slot is unreadable).
  bool ReportSlot(CK_FUNCTION_LIST_PTR p11, CK_SLOT_ID slot);

  WaitPacer pacer_;
  // What the last wait reported: the slot and whether it held a token.
  std::optional<std::pair<CK_SLOT_ID, bool>> lastReport_;
};

// Asks the module once a second whether a login expired; refreshes the record and
// queues a SlotEvent to the token information panel.
class isTimeOutThread : public WorkerThread {
 public:
  using WorkerThread::WorkerThread;

  // One pass over the registry.
  void CheckAllSlots(AuxFunctionList* aux);

 protected:
  ExitCode Entry() noexcept override;
};

namespace tokra {

// Creates the system thread, attaches the registry and runs it; on failure deletes the
// thread and returns null.
template <class Thread>
std::unique_ptr<WorkerThread> StartWorker(std::unique_ptr<Thread> thread, SlotRegistry& registry) {
  if (thread->Create() != wxTHREAD_NO_ERROR) return nullptr;
  thread->registry = &registry;
  if (thread->Run() != wxTHREAD_NO_ERROR) return nullptr;
  return thread;
}

}  // namespace tokra
