#include "slot_registry.h"

#include <vector>

#include "module_binding.h"
#include "worker_threads.h"

SlotRegistry& SlotRegistry::Instance() {
  static SlotRegistry* instance = new SlotRegistry(ModuleBinding::Instance().ModuleName());
  return *instance;
}

SlotRegistry::SlotRegistry(std::string moduleName) : moduleName_(std::move(moduleName)) {}

bool SlotRegistry::EnumerateSlots() {
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  if (p11 == nullptr) return false;
  CK_ULONG count = 0;
  if (p11->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK) return false;
  if (count == 0) return true;
  if (count > kMaxSlots) return false;
  std::vector<CK_SLOT_ID> ids(count, 0);
  CK_ULONG second = count;
  p11->C_GetSlotList(CK_FALSE, ids.data(), &second);
  if (second != count) return false;
  for (CK_SLOT_ID id : ids) AddSlot(id);
  return true;
}

void SlotRegistry::AddSlot(CK_SLOT_ID slotId) {
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  if (Find(slotId) != nullptr || p11 == nullptr) return;
  CK_SLOT_INFO probe{};
  if (p11->C_GetSlotInfo(slotId, &probe) != CKR_OK) return;
  auto record = std::make_unique<SlotRecord>(slotId, moduleName_);
  if (record->Init()) slots_.emplace(slotId, std::move(record));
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

bool SlotRegistry::StartMonitor(EventTarget target) {
  return StartWorker(new wxMonitorThread(std::move(target)), *this);
}

bool SlotRegistry::StartTimeoutWatch(EventTarget target) {
  return StartWorker(new isTimeOutThread(std::move(target)), *this);
}
