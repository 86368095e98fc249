// SPDX-License-Identifier: Apache-2.0
// Encoding and checking the header slots and directories of the card store.
#include "store/store_format.h"

#include <algorithm>
#include <cstring>

namespace tkrvx::store {

namespace {

// Turns headers and directories into big-endian bytes and back. A slot is a fixed block closed by
// its own checksum, and decoding sorts it into empty, valid, newer or damaged. A directory carries
// no checksum of itself: its length and CRC stand in the header, and the caller must compare them
// before decoding, which checks structure and bounds only.
constexpr uint8_t kMagic[4] = {'T', 'K', 'O', 'S'};
constexpr uint32_t kCrcOffset = kSlotSize - 4;

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t len) {
  // Reflected CRC-32 (IEEE 802.3) bit by bit: the store hashes a few hundred
  // bytes per exchange, far below what a table would save.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < len; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  PutU16(out, value >> 16);
  PutU16(out, value & 0xFFFFu);
}

uint32_t GetU16(const uint8_t* in) { return static_cast<uint32_t>(in[0] << 8 | in[1]); }

uint32_t GetU32(const uint8_t* in) { return GetU16(in) << 16 | GetU16(in + 2); }

// The fields fill bytes 0 to 31: magic 4, version 1, a zero byte, key bits 2, sequence and next id
// 4 each, then 8 per directory. DecodeSlot reads by these fixed offsets, so the order here must
// not change alone.
std::array<uint8_t, kSlotSize> EncodeSlot(const Header& header) {
  std::vector<uint8_t> bytes(kMagic, kMagic + sizeof kMagic);
  bytes.push_back(kVersion);
  bytes.push_back(0);
  PutU16(bytes, header.keysInUse);
  PutU32(bytes, header.sequence);
  PutU32(bytes, header.nextId);
  for (const DirRef& dir : header.dirs) {
    PutU16(bytes, dir.offset);
    PutU16(bytes, dir.length);
    PutU32(bytes, dir.crc);
  }
  bytes.resize(kCrcOffset, 0);
  PutU32(bytes, Crc32(bytes.data(), kCrcOffset));
  std::array<uint8_t, kSlotSize> slot{};
  std::copy(bytes.begin(), bytes.end(), slot.begin());
  return slot;
}

SlotState DecodeSlot(const uint8_t* slot, Header& header) {
  // Tested first, because an unwritten slot would otherwise fail the magic and count as damaged.
  if (std::all_of(slot, slot + kSlotSize, [](uint8_t b) { return b == 0; })) return SlotState::kEmpty;
  if (std::memcmp(slot, kMagic, sizeof kMagic) != 0 || GetU32(slot + kCrcOffset) != Crc32(slot, kCrcOffset)) {
    return SlotState::kDamaged;
  }
  // The checksum has passed by now, so a higher version is a whole header of another format and
  // not a torn write.
  if (slot[4] != kVersion) return slot[4] > kVersion ? SlotState::kNewer : SlotState::kDamaged;
  header.keysInUse = static_cast<uint16_t>(GetU16(slot + 6));
  header.sequence = GetU32(slot + 8);
  header.nextId = GetU32(slot + 12);
  for (size_t area = 0; area < header.dirs.size(); ++area) {
    const uint8_t* dir = slot + 16 + 8 * area;
    header.dirs[area] = {static_cast<uint16_t>(GetU16(dir)), static_cast<uint16_t>(GetU16(dir + 2)), GetU32(dir + 4)};
  }
  // Only the nine key records exist.
  if (header.keysInUse >> kKeyRecords != 0) return SlotState::kDamaged;
  return SlotState::kValid;
}

std::vector<uint8_t> EncodeDirectory(const std::vector<DirEntry>& entries) {
  std::vector<uint8_t> bytes;
  if (entries.empty()) return bytes;
  PutU16(bytes, static_cast<uint32_t>(entries.size()));
  for (const DirEntry& entry : entries) {
    PutU32(bytes, entry.id);
    PutU16(bytes, entry.offset);
    PutU16(bytes, entry.length);
    PutU32(bytes, entry.crc);
  }
  return bytes;
}

std::optional<std::vector<DirEntry>> DecodeDirectory(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t end) {
  std::vector<DirEntry> entries;
  if (bytes.empty()) return entries;
  if (bytes.size() < 2) return std::nullopt;
  const uint32_t count = GetU16(bytes.data());
  // The count must account for every byte: two entries need exactly 2 + 2 * 12 = 26.
  if (bytes.size() != 2 + count * kDirEntrySize) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* in = bytes.data() + 2 + i * kDirEntrySize;
    const DirEntry entry{GetU32(in), static_cast<uint16_t>(GetU16(in + 4)), static_cast<uint16_t>(GetU16(in + 6)),
                         GetU32(in + 8)};
    // Id 0 is refused because Commit takes it to mean a new record.
    if (entry.id == 0 || entry.length == 0 || entry.offset < first || entry.offset + entry.length > end) {
      return std::nullopt;
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace tkrvx::store
