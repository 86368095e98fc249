// SPDX-License-Identifier: Apache-2.0
// The cached slot and token information of one slot, as the views read it.
#pragma once

#include <string>
#include <vector>

#include "object_entry.h"

// Plain data with no lock of its own: SlotRecord guards its instance with a mutex and gives
// readers whole copies through Snapshot. A fresh one reads as no token, with zero numbers and
// empty texts.
struct SlotState {
  std::string model;
  std::string utcTime;
  CK_ULONG totalPrivateMemory = 0;
  CK_ULONG freePrivateMemory = 0;
  CK_ULONG freePublicMemory = 0;
  CK_ULONG totalPublicMemory = 0;
  CK_ULONG minPinLen = 0;
  CK_ULONG maxPinLen = 0;
  CK_ULONG rwSessionCount = 0;
  CK_ULONG maxRwSessionCount = 0;
  CK_ULONG sessionCount = 0;
  CK_ULONG maxSessionCount = 0;
  CK_ULONG slotFlags = 0;
  CK_ULONG tokenFlags = 0;
  CK_SLOT_ID slotId = 0;
  CK_ULONG maxRsaKeyBits = 0;
  CK_ULONG minRsaKeyBits = 0;
  std::string slotDescription;
  std::string slotManufacturer;
  CK_VERSION slotHardwareVersion{0, 0};
  CK_VERSION slotFirmwareVersion{0, 0};
  std::string label;
  std::string serialNumber;
  CK_VERSION tokenHardwareVersion{0, 0};
  CK_VERSION tokenFirmwareVersion{0, 0};
  bool tokenPresent = false;
  bool tokenInfoValid = false;
  // Copied with every snapshot, so its size counts; LoadObjects keeps the list within
  // kObjectListBudget.
  std::vector<ObjectEntry> objects;
};
