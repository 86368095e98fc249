// SPDX-License-Identifier: Apache-2.0
#include "multilang/text_table.h"

#include <array>

namespace tokra {
namespace {

constexpr std::array kTexts = {
#define TOKRA_TEXT(name, key, english) TextEntry{TextId::name, key, english},
#include "multilang/text_table.inc"
#undef TOKRA_TEXT
};

constexpr bool EntriesFollowTheirIds() {
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    if (static_cast<std::size_t>(kTexts[i].text) != i) return false;
  }
  return true;
}
static_assert(EntriesFollowTheirIds());

}  // namespace

std::span<const TextEntry> AllTexts() { return kTexts; }

// An id outside the table throws std::out_of_range.
const TextEntry& LookupText(TextId text) { return kTexts.at(static_cast<std::size_t>(text)); }

}  // namespace tokra
