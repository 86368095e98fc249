// SPDX-License-Identifier: Apache-2.0
#include "scenario.h"

#include <algorithm>
#include <cstdio>

namespace p11sim {

SlotState* Scenario::FindSlot(CK_SLOT_ID id) {
  for (auto& slot : slots) {
    if (slot.id == id) return &slot;
  }
  return nullptr;
}

SlotState& Scenario::AddSlot(CK_SLOT_ID id) {
  if (SlotState* existing = FindSlot(id)) return *existing;
  // The first larger id marks the insertion point: adding 1 to slots 0 and 2 inserts before 2.
  // With no larger id it is the end.
  auto at = std::find_if(slots.begin(), slots.end(), [id](const SlotState& s) { return s.id > id; });
  SlotState slot;
  slot.id = id;
  slot.description = "Tokra USB Key Reader " + std::to_string(id);
  slot.manufacturer = "Tokra";
  return *slots.insert(at, std::move(slot));
}

TokenState MakeBlankToken(CK_SLOT_ID slot) {
  TokenState token;
  token.label = MakeLabel("");
  token.model = "Tokra9000";
  char serial[17];
  std::snprintf(serial, sizeof serial, "%016llX", static_cast<unsigned long long>(0x7A000000ULL + slot));
  token.serial = serial;
  token.manufacturer = "Tokra";
  return token;
}

Scenario MakeDefaultScenario() {
  Scenario scenario;
  // This reference must not be used after AddSlot(1), which may reallocate the vector.
  SlotState& first = scenario.AddSlot(0);
  first.token = MakeBlankToken(0);
  first.tokenPresent = true;
  scenario.AddSlot(1);
  return scenario;
}

std::array<uint8_t, 32> MakeLabel(std::string_view text) {
  std::array<uint8_t, 32> label;
  label.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), label.size()), label.begin());
  return label;
}

std::string LabelText(const std::array<uint8_t, 32>& label) {
  std::string text(label.begin(), label.end());
  // For an all-blank label npos + 1 wraps to 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace p11sim
