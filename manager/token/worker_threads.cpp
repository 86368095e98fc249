// SPDX-License-Identifier: Apache-2.0
#include "worker_threads.h"

#include "module_binding.h"
#include "slot_event.h"

namespace {
// A module whose wait fails, or keeps succeeding, at once (for example one without
// blocking waits) would otherwise keep the monitor spinning on a core and flood the
// window with events; the same pause follows a failed pass.
constexpr std::chrono::milliseconds kFailedPassPause{200};
constexpr std::chrono::milliseconds kTimeoutPassPeriod{1000};
}  // namespace

WorkerThread::WorkerThread(SlotRegistry::EventTarget target)
    : wxThread(wxTHREAD_JOINABLE), target_(std::move(target)) {}

void WorkerThread::RequestStop() {
  std::lock_guard lock(stopMutex_);
  stopRequested_ = true;
  stopChanged_.notify_all();
}

bool WorkerThread::StopRequested() const {
  std::lock_guard lock(stopMutex_);
  return stopRequested_;
}

bool WorkerThread::Pause(std::chrono::milliseconds period) {
  std::unique_lock lock(stopMutex_);
  return stopChanged_.wait_for(lock, period, [this] { return stopRequested_; });
}

void WorkerThread::Report(CK_SLOT_ID slotId) const { tokra::QueueSlotEvent(target_ ? target_() : nullptr, slotId); }

bool wxMonitorThread::WatchOnce(CK_FUNCTION_LIST_PTR p11) {
  CK_SLOT_ID slot = 0;
  const auto start = std::chrono::steady_clock::now();
  const CK_RV waited = p11->C_WaitForSlotEvent(0, &slot, nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  if (StopRequested()) return false;
  if (waited != CKR_OK) return !Pause(kFailedPassPause);
  // The slot it named is still reported: a module that is merely quick, or repeats
  // itself, loses no event.
  const bool changed = ReportSlot(p11, slot);
  return !pacer_.PauseAfter(took, changed) || !Pause(kFailedPassPause);
}

bool wxMonitorThread::ReportSlot(CK_FUNCTION_LIST_PTR p11, CK_SLOT_ID slot) {
  CK_SLOT_INFO info{};
  if (p11->C_GetSlotInfo(slot, &info) != CKR_OK) return false;
  const bool present = (info.flags & CKF_TOKEN_PRESENT) != 0;
  if (present) {
    registry->OnTokenInserted(slot);
  } else {
    registry->OnTokenRemoved(slot);
  }
  Report(slot);  // only now: the tree must find the record current
  const std::pair<CK_SLOT_ID, bool> report{slot, present};
  const bool changed = lastReport_ != report;
  lastReport_ = report;
  return changed;
}

// A failed pass must not end the thread: insertion and removal would otherwise stop
// reaching the window for good.
wxThread::ExitCode wxMonitorThread::Entry() noexcept {
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  if (p11 == nullptr || registry == nullptr) return nullptr;
  for (;;) {
    try {
      if (!WatchOnce(p11)) return nullptr;
    } catch (...) {
      if (Pause(kFailedPassPause)) return nullptr;
    }
  }
}

void isTimeOutThread::CheckAllSlots(AuxFunctionList* aux) {
  for (const auto& [slotId, record] : registry->slots()) {
    if (!record->TokenPresent() || aux->CheckLoginTimeout(slotId) != CKR_OK) continue;
    if (SlotRecord* expired = registry->Find(slotId)) expired->UpdateTokenInfo();
    Report(slotId);
  }
}

wxThread::ExitCode isTimeOutThread::Entry() noexcept {
  AuxFunctionList* aux = GetAuxFunctions();
  if (aux == nullptr || registry == nullptr) return nullptr;
  for (;;) {
    try {
      CheckAllSlots(aux);
    } catch (...) {
      // the next pass follows after the usual period
    }
    if (Pause(kTimeoutPassPeriod)) return nullptr;
  }
}
