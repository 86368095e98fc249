// SPDX-License-Identifier: Apache-2.0
// The texts tokradmin looks up, each with its language-file key and English default.
#pragma once

#include <span>
#include <string_view>

// Names a text of the table; calls read GetText(TextId::kTokenRemoved).
enum class TextId : int {
#define TOKRA_TEXT(name, key, english) name,
#include "multilang/text_table.inc"
#undef TOKRA_TEXT
};

namespace tokra {

struct TextEntry {
  TextId text;
  std::string_view key;      // decimal text id or control name
  std::string_view english;  // shown when no language file translates the key
};

std::span<const TextEntry> AllTexts();
const TextEntry& LookupText(TextId text);

}  // namespace tokra
