#include "worker_threads.h"

#include "module_binding.h"
#include "slot_event.h"

namespace {
// A module whose wait fails at once (for example one without blocking waits) would
// otherwise keep the monitor spinning on a core.
constexpr unsigned long kFailedWaitPauseMs = 200;
constexpr unsigned long kTimeoutPassPeriodMs = 1000;
}  // namespace

wxMonitorThread::wxMonitorThread(SlotRegistry::EventTarget target)
    : wxThread(wxTHREAD_DETACHED), target_(std::move(target)) {}

wxThread::ExitCode wxMonitorThread::Entry() {
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  if (p11 == nullptr || registry == nullptr) return nullptr;
  for (;;) {
    CK_SLOT_ID slot = 0;
    if (p11->C_WaitForSlotEvent(0, &slot, nullptr) != CKR_OK) {
      wxMilliSleep(kFailedWaitPauseMs);
      continue;
    }
    CK_SLOT_INFO info{};
    if (p11->C_GetSlotInfo(slot, &info) != CKR_OK) continue;
    if ((info.flags & CKF_TOKEN_PRESENT) != 0) {
      registry->OnTokenInserted(slot);
    } else {
      registry->OnTokenRemoved(slot);
    }
    QueueSlotEvent(target_ ? target_() : nullptr, slot);
  }
}

isTimeOutThread::isTimeOutThread(SlotRegistry::EventTarget target)
    : wxThread(wxTHREAD_DETACHED), target_(std::move(target)) {}

void isTimeOutThread::CheckAllSlots(AuxFunctionList* aux) {
  for (const auto& [slotId, record] : registry->slots()) {
    if (!record->TokenPresent() || aux->CheckLoginTimeout(slotId) != CKR_OK) continue;
    if (SlotRecord* expired = registry->Find(slotId)) expired->UpdateTokenInfo();
    QueueSlotEvent(target_ ? target_() : nullptr, slotId);
  }
}

wxThread::ExitCode isTimeOutThread::Entry() {
  AuxFunctionList* aux = GetAuxFunctions();
  if (aux == nullptr || registry == nullptr) return nullptr;
  for (;;) {
    CheckAllSlots(aux);
    wxMilliSleep(kTimeoutPassPeriodMs);
  }
}
