// SPDX-License-Identifier: Apache-2.0
// The attribute viewer's hexadecimal dump: hex digits, then the bytes as characters.
#pragma once

#include <cstddef>
#include <string>

// Each line holds `lineSize` bytes as "%02X" per byte with one space after every complete
// group of `groupSize` bytes, then "  |  ", then the bytes as characters (printable ones
// as themselves, others as "."), then "\r\n". The hexadecimal part of the last line is
// padded to the width of a full line. A line size of 0 puts all bytes on one line without
// a line break; a group size of 0 writes the bytes of a line without spaces.
std::string FormatHexDump(std::size_t length, const unsigned char* bytes, std::size_t groupSize, std::size_t lineSize);
