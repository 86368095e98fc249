// SPDX-License-Identifier: Apache-2.0
#include "text_codec.h"

#include <charconv>

namespace p11sim {

namespace {

// Converts between raw bytes and the text forms used for scenario values, and splits and reads the
// plain words and numbers. The encoders cannot fail, while the decoders and ParseNumber answer
// nullopt for malformed input and never a partial result. No function keeps state between calls.
constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. '%' must be escaped, or
// PercentDecode would take it for the start of an escape.
bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7f || c == '%'; }

}  // namespace

std::string PercentEncode(std::string_view raw) {
  std::string text;
  for (unsigned char c : raw) {
    if (NeedsEscape(c)) {
      text += '%';
      // The high digit comes first: a newline, 0x0a, becomes %0a.
      text += kHexDigits[c >> 4];
      text += kHexDigits[c & 0xf];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string raw;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      raw += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%41" passes with 2 < 3, "%4" fails.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = HexValue(text[i + 1]);
    int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    raw += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return raw;
}

std::string HexEncode(const std::vector<uint8_t>& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text += kHexDigits[b >> 4];
    text += kHexDigits[b & 0xf];
  }
  return text;
}

std::optional<std::vector<uint8_t>> HexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexValue(text[i]);
    int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::optional<uint64_t> ParseNumber(std::string_view text) {
  int base = 10;
  // A bare "0x" is too short for this branch and fails below, as decimal parsing stops at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  // Overflow past 64 bits sets error; trailing characters, as in "12a", leave end short of the
  // text's end.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// The words point into the caller's text and are valid only as long as it is.
std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

}  // namespace p11sim
