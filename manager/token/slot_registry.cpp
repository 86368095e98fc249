// SPDX-License-Identifier: Apache-2.0
#include "slot_registry.h"

#include <utility>
#include <vector>

#include "module_binding.h"
#include "worker_threads.h"

// Lists the module's slots, keeps one record for each that can be read and initialised, and owns
// the worker threads that watch them. EnumerateSlots has to come first, since token events and
// workers reach records through the map it fills, and events for unlisted slots are dropped. The
// shared instance is never deleted, so its destructor does not stop the workers at exit.
SlotRegistry& SlotRegistry::Instance() {
  static SlotRegistry* instance =
      new SlotRegistry(ModuleBinding::Instance().ModuleName(), ModuleBinding::Instance().Extensions());
  return *instance;
}

SlotRegistry::SlotRegistry(std::string moduleName, tokra::ExtensionTable extensions)
    : moduleName_(std::move(moduleName)), extensions_(extensions) {}

SlotRegistry::~SlotRegistry() { StopWorkers(); }

bool SlotRegistry::EnumerateSlots(ModuleEventCallbackFn callback) {
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  if (p11 == nullptr) return false;
  CK_ULONG count = 0;
  if (p11->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK) return false;
  if (count == 0) return true;
  if (count > kMaxSlots) return false;
  std::vector<CK_SLOT_ID> ids(count, 0);
  CK_ULONG second = count;
  p11->C_GetSlotList(CK_FALSE, ids.data(), &second);
  // The count may change between the two calls; a list that no longer matches its buffer is
  // rejected whole.
  if (second != count) return false;
  // Built aside and published whole: the module may call back on its own thread as
  // soon as the first callback is registered, and the callback looks slots up.
  Slots found;
  for (CK_SLOT_ID id : ids) {
    // Skips an id the module lists twice and one that already has a record, so pointers handed out
    // by Find stay valid when this runs again.
    if (found.contains(id) || Find(id) != nullptr) continue;
    if (auto record = MakeRecord(id)) found.emplace(id, std::move(record));
  }
  slots_.merge(found);
  if (callback != nullptr) {
    for (const auto& [id, record] : slots_) record->RegisterEventCallback(callback);
  }
  return true;
}

std::unique_ptr<SlotRecord> SlotRegistry::MakeRecord(CK_SLOT_ID slotId) const {
  CK_SLOT_INFO probe{};
  // A slot that fails here or in Init is left out, and the others are still listed.
  if (tokra::ProcessFunctionList()->C_GetSlotInfo(slotId, &probe) != CKR_OK) return nullptr;
  auto record = std::make_unique<SlotRecord>(slotId, moduleName_, extensions_);
  return record->Init() ? std::move(record) : nullptr;
}

SlotRecord* SlotRegistry::Find(CK_SLOT_ID slotId) const {
  auto it = slots_.find(slotId);
  return it == slots_.end() ? nullptr : it->second.get();
}

void SlotRegistry::OnTokenInserted(CK_SLOT_ID slotId) {
  if (SlotRecord* record = Find(slotId)) record->OnTokenInserted();
}

void SlotRegistry::OnTokenRemoved(CK_SLOT_ID slotId) {
  if (SlotRecord* record = Find(slotId)) record->OnTokenRemoved();
}

namespace {

// Null means the thread could not be created or run; only running threads are kept, so StopWorkers
// can wait for each.
bool Keep(std::unique_ptr<WorkerThread> thread, std::vector<std::unique_ptr<WorkerThread>>& threads) {
  if (thread == nullptr) return false;
  threads.push_back(std::move(thread));
  return true;
}

}  // namespace

bool SlotRegistry::StartMonitor(EventTarget target) {
  return Keep(tokra::StartWorker(std::make_unique<wxMonitorThread>(std::move(target)), *this), monitors_);
}

bool SlotRegistry::StartTimeoutWatch(EventTarget target) {
  return Keep(tokra::StartWorker(std::make_unique<isTimeOutThread>(std::move(target)), *this), timeoutWatches_);
}

void SlotRegistry::StopWorkers() {
  // Both kinds get the request before any wait: the monitor tests it as soon as its blocking call
  // returns, so it must be set before C_Finalize ends that call.
  for (auto& thread : timeoutWatches_) thread->RequestStop();
  for (auto& thread : monitors_) thread->RequestStop();
  // The timeout watch calls into the module, so it has to end before the module is finalised.
  for (auto& thread : timeoutWatches_) thread->Wait();
  timeoutWatches_.clear();
  if (monitors_.empty()) return;
  // Nothing but finalising the module ends its blocking wait.
  if (CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList()) p11->C_Finalize(nullptr);
  for (auto& thread : monitors_) thread->Wait();
  // With the list empty, a second call returns early and does not finalise again.
  monitors_.clear();
}
