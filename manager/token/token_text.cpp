// SPDX-License-Identifier: Apache-2.0
#include "token_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tokra {

// Turns the module's fixed-width fields and versions into strings, and a label back into such a
// field. The width bounds the scan, as a full field has no zero byte.
std::string RawField(const CK_UTF8CHAR* field, std::size_t width) {
  const char* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, width));
}

std::string TrimmedField(const CK_UTF8CHAR* field, std::size_t width) {
  std::string text = RawField(field, width);
  // For a field of blanks only, npos + 1 wraps to 0 and everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string VersionText(const CK_VERSION& version) {
  char text[16];
  // Minor 5 of major 1 gives "1.05", minor 12 gives "1.12".
  const char* format = version.minor < 10 ? "%u.0%u" : "%u.%u";
  std::snprintf(text, sizeof text, format, unsigned{version.major}, unsigned{version.minor});
  return text;
}

std::optional<LabelField> MakeLabelField(std::string_view text) {
  LabelField field;
  if (text.size() > field.size()) return std::nullopt;
  field.fill(' ');
  std::copy(text.begin(), text.end(), field.begin());
  return field;
}

}  // namespace tokra
