// SPDX-License-Identifier: Apache-2.0
// Encodings that keep scenario-file values on one printable line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace p11sim {

// Control bytes, DEL and '%' become %XX; everything else stays as is.
std::string PercentEncode(std::string_view raw);
std::optional<std::string> PercentDecode(std::string_view text);

std::string HexEncode(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> HexDecode(std::string_view text);

// Decimal or 0x-prefixed hexadecimal, no sign, no surrounding blanks.
std::optional<uint64_t> ParseNumber(std::string_view text);

// Splits at runs of blanks.
std::vector<std::string_view> SplitWords(std::string_view text);

}  // namespace p11sim
