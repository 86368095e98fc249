// SPDX-License-Identifier: Apache-2.0
// The byte layout of the object store on the card (FORMAT.md beside this
// file): the header slots at the start of the public area and the directory
// of each area. Nothing here talks to the card.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "store/card_io.h"

namespace tkrvx::store {

inline constexpr uint8_t kVersion = 1;
inline constexpr uint32_t kSlotSize = 64;
inline constexpr uint32_t kSlotCount = 2;
// The header slots; public records start after them.
inline constexpr uint32_t kHeaderSize = kSlotSize * kSlotCount;
// READ and UPDATE BINARY address at most 15 bits of offset.
inline constexpr uint32_t kMaxAreaSize = 0x8000;
// The card's chunk: one UPDATE BINARY of at most this many bytes that does
// not cross a chunk boundary is one command.
inline constexpr uint32_t kChunk = 224;
inline constexpr uint32_t kKeyRecords = 9;
inline constexpr uint32_t kDirEntrySize = 12;

uint32_t Crc32(const uint8_t* data, size_t len);

// Where an area's directory lies; length 0: the area holds no records.
struct DirRef {
  uint16_t offset = 0;
  uint16_t length = 0;
  uint32_t crc = 0;
  bool operator==(const DirRef&) const = default;
};

struct Header {
  uint32_t sequence = 0;
  uint32_t nextId = 1;
  uint16_t keysInUse = 0;        // bit k: key record k belongs to an object of the store
  std::array<DirRef, 2> dirs{};  // by Area
  bool operator==(const Header&) const = default;
};

enum class SlotState { kEmpty, kValid, kNewer, kDamaged };

std::array<uint8_t, kSlotSize> EncodeSlot(const Header& header);
SlotState DecodeSlot(const uint8_t* slot, Header& header);

struct DirEntry {
  uint32_t id = 0;
  uint16_t offset = 0;
  uint16_t length = 0;
  uint32_t crc = 0;
  bool operator==(const DirEntry&) const = default;
};

std::vector<uint8_t> EncodeDirectory(const std::vector<DirEntry>& entries);
// Nothing when the bytes are no directory of records inside [first, end).
std::optional<std::vector<DirEntry>> DecodeDirectory(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t end);

// Big-endian numbers of the format.
void PutU16(std::vector<uint8_t>& out, uint32_t value);
void PutU32(std::vector<uint8_t>& out, uint32_t value);
uint32_t GetU16(const uint8_t* in);
uint32_t GetU32(const uint8_t* in);

}  // namespace tkrvx::store
