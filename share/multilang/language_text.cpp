// SPDX-License-Identifier: Apache-2.0
#include "multilang/language_text.h"

#include <optional>
#include <string>
#include <vector>

namespace tokra {
namespace {

// The conversions of a printf format, each reduced to its length modifier and conversion
// letter; "%%" is a literal and not listed. A '*' or '$' marks the format as unusable.
std::optional<std::vector<std::string>> FormatConversions(std::string_view format) {
  std::vector<std::string> conversions;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    // Flags, width and precision are skipped, since they do not change which argument is taken:
    // "%-5.2lf" yields "lf".
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0123456789.").find(format[j]) != std::string_view::npos) ++j;
    if (j < format.size() && (format[j] == '*' || format[j] == '$')) return std::nullopt;
    std::string conversion;
    while (j < format.size() && std::string_view("hlLqjzt").find(format[j]) != std::string_view::npos) {
      conversion += format[j++];
    }
    // A '%' without a conversion letter makes the whole format unusable.
    if (j >= format.size()) return std::nullopt;
    conversion += format[j];
    if (conversion != "%") conversions.push_back(conversion);
    i = j;
  }
  return conversions;
}

}  // namespace

bool SameFormatConversions(std::string_view a, std::string_view b) {
  const auto first = FormatConversions(a);
  const auto second = FormatConversions(b);
  // An unusable format matches nothing, not even an identical text.
  return first && second && *first == *second;
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    unsigned minimum;
    unsigned code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    // Checked before the inner loop, which would otherwise read past the end of a truncated
    // sequence.
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. E2 82 AC passes with 0x20AC.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace tokra
