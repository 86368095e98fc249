// SPDX-License-Identifier: Apache-2.0
#include "hex_dump.h"

#include <cctype>

namespace {

// Renders bytes as text: FormatHexDump cuts the input into lines and joins, for each, the
// hexadecimal digits, the separator and the character column, padding a short last line so that
// its characters stand under those above.
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kColumnSeparator[] = "  |  ";

// Hexadecimal part of one line of `count` bytes.
std::string HexPart(const unsigned char* bytes, std::size_t count, std::size_t groupSize) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kHexDigits[bytes[i] >> 4];
    text += kHexDigits[bytes[i] & 0x0F];
    if (groupSize != 0 && (i + 1) % groupSize == 0) text += ' ';
  }
  return text;
}

std::string CharacterPart(const unsigned char* bytes, std::size_t count) {
  std::string text;
  // isprint takes an unsigned char value here, so bytes from 0x80 up are valid arguments.
  for (std::size_t i = 0; i < count; ++i) text += std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
  return text;
}

// Width of the hexadecimal part of a full line.
std::size_t FullHexWidth(std::size_t lineSize, std::size_t groupSize) {
  if (groupSize == 0) return lineSize * 2;
  // The last complete group is followed by a space too: 16 bytes in groups of 4 take 32 digits and
  // 4 spaces, 36 in all.
  return lineSize * 2 + lineSize / groupSize;
}

}  // namespace

std::string FormatHexDump(std::size_t length, const unsigned char* bytes, std::size_t groupSize, std::size_t lineSize) {
  if (length == 0 || bytes == nullptr) return {};
  if (lineSize == 0) return HexPart(bytes, length, groupSize) + kColumnSeparator + CharacterPart(bytes, length);
  const std::size_t width = FullHexWidth(lineSize, groupSize);
  std::string dump;
  for (std::size_t offset = 0; offset < length; offset += lineSize) {
    // The last line takes what is left: 20 bytes at 16 per line give 16, then 4.
    const std::size_t count = length - offset < lineSize ? length - offset : lineSize;
    std::string hex = HexPart(bytes + offset, count, groupSize);
    if (hex.size() < width) hex.append(width - hex.size(), ' ');
    dump += hex + kColumnSeparator + CharacterPart(bytes + offset, count) + "\r\n";
  }
  return dump;
}
