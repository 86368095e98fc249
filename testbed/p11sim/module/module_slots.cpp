// SPDX-License-Identifier: Apache-2.0
// Slots, token information, mechanisms and the slot-event wait.
#include "module/mechanisms.h"
#include "module/module.h"
#include "module/padded_text.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace p11sim {

namespace {

// Follows the two-call convention of PKCS#11 lists: a null list asks for the length, and a second
// call fetches the items. With three items and room for two, nothing is copied, count becomes 3
// and the caller can retry.
CK_RV ReturnList(const std::vector<CK_ULONG>& items, CK_ULONG* list, CK_ULONG_PTR count) {
  if (!count) return CKR_ARGUMENTS_BAD;
  if (!list) {
    *count = items.size();
    return CKR_OK;
  }
  if (*count < items.size()) {
    *count = items.size();
    return CKR_BUFFER_TOO_SMALL;
  }
  std::copy(items.begin(), items.end(), list);
  *count = items.size();
  return CKR_OK;
}

// The token clock in the PKCS#11 form "YYYYMMDDhhmmss00".
std::string UtcTime(int64_t offsetSeconds) {
  std::time_t now = std::time(nullptr) + offsetSeconds;
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Fourteen digits of date and time, the two literal zeros and the terminating NUL make 17.
  char text[17];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S00", &utc);
  return text;
}

}  // namespace

CK_RV Module::GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  Lock lock = Acquire();
  std::vector<CK_ULONG> ids;
  for (const SlotState& slot : scenario_.slots) {
    // A token counts as present only if the slot is marked so and also holds token data, the same
    // test as in FindPresentToken.
    if (!tokenPresent || (slot.tokenPresent && slot.token)) ids.push_back(slot.id);
  }
  return ReturnList(ids, list, count);
}

// Works for an empty slot as well, which then simply lacks CKF_TOKEN_PRESENT.
CK_RV Module::GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO_PTR info) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindSlot(id, slot); rv != CKR_OK) return rv;
  if (!info) return CKR_ARGUMENTS_BAD;
  // A fault set for the slot replaces the answer before anything is written to info.
  if (slot->slotInfoFault != CKR_OK) return slot->slotInfoFault;
  std::memset(info, 0, sizeof *info);
  CopyPadded(info->slotDescription, sizeof info->slotDescription, slot->description);
  CopyPadded(info->manufacturerID, sizeof info->manufacturerID, slot->manufacturer);
  info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
  if (slot->tokenPresent && slot->token) info->flags |= CKF_TOKEN_PRESENT;
  info->hardwareVersion = slot->hardwareVersion;
  info->firmwareVersion = slot->firmwareVersion;
  return CKR_OK;
}

CK_RV Module::GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO_PTR info) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindPresentToken(id, slot); rv != CKR_OK) return rv;
  if (!info) return CKR_ARGUMENTS_BAD;
  // Reached only with a token present, so an absent token is reported ahead of the configured
  // fault.
  if (slot->tokenInfoFault != CKR_OK) return slot->tokenInfoFault;
  const TokenState& token = *slot->token;
  std::memset(info, 0, sizeof *info);
  // The label is stored at its full width already and needs no padding, unlike the texts below.
  std::memcpy(info->label, token.label.data(), sizeof info->label);
  CopyPadded(info->manufacturerID, sizeof info->manufacturerID, token.manufacturer);
  CopyPadded(info->model, sizeof info->model, token.model);
  CopyPadded(info->serialNumber, sizeof info->serialNumber, token.serial);
  info->flags = TokenFlags(*slot);
  info->ulMaxSessionCount = token.maxSessions;
  info->ulSessionCount = SessionCount(id, false);
  info->ulMaxRwSessionCount = token.maxRwSessions;
  info->ulRwSessionCount = SessionCount(id, true);
  info->ulMaxPinLen = token.maxPinLen;
  info->ulMinPinLen = token.minPinLen;
  info->ulTotalPublicMemory = token.totalPublicMemory;
  // Capping the used amount at the total keeps the unsigned subtraction from wrapping: a total of
  // 1000 with 1200 used reports 0 free.
  info->ulFreePublicMemory = token.totalPublicMemory - std::min(token.totalPublicMemory, UsedMemory(id, false));
  info->ulTotalPrivateMemory = token.totalPrivateMemory;
  info->ulFreePrivateMemory = token.totalPrivateMemory - std::min(token.totalPrivateMemory, UsedMemory(id, true));
  info->hardwareVersion = token.hardwareVersion;
  info->firmwareVersion = token.firmwareVersion;
  std::string time = UtcTime(clockOffset_);
  // The field takes 16 characters, so the NUL of the string is left out.
  std::memcpy(info->utcTime, time.data(), sizeof info->utcTime);
  return CKR_OK;
}

CK_RV Module::GetMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindPresentToken(id, slot); rv != CKR_OK) return rv;
  std::vector<CK_ULONG> types;
  for (const MechanismEntry& mechanism : kMechanisms) types.push_back(mechanism.type);
  return ReturnList(types, list, count);
}

CK_RV Module::GetMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindPresentToken(id, slot); rv != CKR_OK) return rv;
  if (!info) return CKR_ARGUMENTS_BAD;
  auto mechanism = std::find_if(kMechanisms.begin(), kMechanisms.end(),
                                [type](const MechanismEntry& entry) { return entry.type == type; });
  if (mechanism == kMechanisms.end()) return CKR_MECHANISM_INVALID;
  info->ulMinKeySize = slot->token->minRsaKeyBits;
  info->ulMaxKeySize = slot->token->maxRsaKeyBits;
  info->flags = mechanism->flags;
  return CKR_OK;
}

// Returns one slot with a pending event per call, or waits for one. The event is a flag, so
// several changes to a slot before it is collected are reported once.
CK_RV Module::WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot) {
  if (!slot) return CKR_ARGUMENTS_BAD;
  Lock lock = Acquire();
  // Remembered so that a waiter from before a shutdown notices it even if the module has been
  // initialised again by the time it wakes.
  uint64_t generation = initGeneration_;
  for (;;) {
    if (!initialized_ || generation != initGeneration_) return CKR_CRYPTOKI_NOT_INITIALIZED;
    for (auto& [id, runtime] : runtime_) {
      if (runtime.eventPending) {
        // Cleared under the lock, so a single waiter receives the event.
        runtime.eventPending = false;
        *slot = id;
        return CKR_OK;
      }
    }
    if (flags & CKF_DONT_BLOCK) return CKR_NO_EVENT;
    // Releases the lock while waiting, so other calls can go on. The loop then tests everything
    // again, which also covers wakeups without an event.
    slotEvent_.wait(lock);
  }
}

}  // namespace p11sim
