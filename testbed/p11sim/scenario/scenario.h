// SPDX-License-Identifier: Apache-2.0
// The stand-in module's lasting state: what a scenario file holds.
#pragma once

#include "pkcs11_api.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace p11sim {

using Bytes = std::vector<uint8_t>;

// A PIN is kept only as a salted hash.
struct PinState {
  std::string hash;  // empty: no PIN set
  uint32_t triesLeft = 0;
  uint32_t maxTries = 0;
};

struct StoredObject {
  std::map<CK_ATTRIBUTE_TYPE, Bytes> attributes;
};

struct TokenState {
  std::array<uint8_t, 32> label{};  // blank-padded
  std::string model;
  std::string serial;
  std::string manufacturer;
  CK_VERSION hardwareVersion{1, 0};
  CK_VERSION firmwareVersion{1, 0};
  bool initialized = false;
  bool writeProtected = false;
  uint32_t minPinLen = 4;
  uint32_t maxPinLen = 16;
  PinState soPin;
  PinState userPin;
  uint32_t totalPublicMemory = 32768;
  uint32_t totalPrivateMemory = 32768;
  uint32_t minRsaKeyBits = 1024;
  uint32_t maxRsaKeyBits = 2048;
  uint32_t maxSessions = 16;
  uint32_t maxRwSessions = 16;
  std::vector<StoredObject> objects;  // token objects, in creation order
};

struct SlotState {
  CK_SLOT_ID id = 0;
  std::string description;
  std::string manufacturer;
  CK_VERSION hardwareVersion{1, 0};
  CK_VERSION firmwareVersion{1, 0};
  bool tokenPresent = false;
  std::optional<TokenState> token;  // kept while the token is out
  uint8_t loginTimeoutMinutes = 0;  // 0 = no automatic logout
  CK_RV slotInfoFault = CKR_OK;
  CK_RV tokenInfoFault = CKR_OK;
};

struct FunctionFault {
  CK_RV rv = CKR_OK;
  uint32_t calls = 0;
};

struct Scenario {
  std::vector<SlotState> slots;  // ascending ids
  uint32_t secondsPerMinute = 60;
  std::map<std::string, FunctionFault> faults;  // by function name

  SlotState* FindSlot(CK_SLOT_ID id);
  // Adds a slot in id order; an existing id is returned unchanged. The
  // reference lasts until the next slot is added.
  SlotState& AddSlot(CK_SLOT_ID id);
};

constexpr uint32_t kDefaultUserTries = 6;
constexpr uint32_t kDefaultSoTries = 10;

// A factory-fresh token: not initialised, no PINs, no objects.
TokenState MakeBlankToken(CK_SLOT_ID slot);
// Slot 0 with a blank token, slot 1 empty.
Scenario MakeDefaultScenario();
// Blank-pads (and truncates) text to a 32-byte label.
std::array<uint8_t, 32> MakeLabel(std::string_view text);
std::string LabelText(const std::array<uint8_t, 32>& label);  // trailing blanks removed

}  // namespace p11sim
