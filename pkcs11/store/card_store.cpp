// SPDX-License-Identifier: Apache-2.0
// Reading, validating and committing the card store.
#include "store/card_store.h"

#include <algorithm>

namespace tkrvx {

using store::DirEntry;
using store::DirRef;
using store::Header;

namespace {

// Keeps a cached copy of the card's records and moves it from one header to the next. Refresh
// picks the later valid header slot, loads the directories and records that differ from the cache,
// and checks what it loads by checksum. Commit plans on copies, writes records and directories
// into free space, then writes the other header slot, and only then changes the cache. A failed
// card call leads to Forget, so Refresh must run before the next Commit.
size_t Index(Area area) { return static_cast<size_t>(area); }

// Sequence numbers wrap; the later of two is the one less than half the
// number space ahead.
bool Later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// Rounds up to whole chunks: 224 bytes count as one command, 225 as two.
uint32_t Commands(uint32_t length) { return (length + store::kChunk - 1) / store::kChunk; }

}  // namespace

CardStore::CardStore(uint32_t publicSize, uint32_t privateSize)
    : m_sizes{std::min(publicSize, store::kMaxAreaSize), std::min(privateSize, store::kMaxAreaSize)} {
  // An area too small for the header cannot hold the store.
  if (m_sizes[0] < store::kHeaderSize) m_state = State::kForeign;
}

// Leaves m_state as it was; the cleared m_current makes Commit refuse at least until Refresh or
// Format has run through.
void CardStore::Forget() {
  m_current = false;
  m_slot = -1;
  m_header = Header{};
  m_dirs = {};
  m_loaded = {};
  m_records.clear();
}

void CardStore::DropArea(Area area) {
  std::erase_if(m_records, [area](const auto& entry) { return entry.second.area == area; });
  m_dirs[Index(area)].clear();
  m_loaded[Index(area)] = false;
}

CK_RV CardStore::Refresh(CardIo& io, bool withPrivate) {
  if (m_sizes[0] < store::kHeaderSize) return CKR_OK;
  uint8_t raw[store::kHeaderSize];
  CK_RV rv = io.Open(Area::kPublic);
  if (rv == CKR_OK) rv = io.Read(0, sizeof raw, raw);
  if (rv != CKR_OK) {
    Forget();
    return rv;
  }
  Header chosen;
  int slot = -1;
  bool newer = false;
  for (uint32_t s = 0; s < store::kSlotCount; ++s) {
    Header header;
    const store::SlotState state = store::DecodeSlot(raw + s * store::kSlotSize, header);
    // A newer module wrote here: what looks valid to this one is stale.
    newer = newer || state == store::SlotState::kNewer;
    // Equal sequence numbers keep the lower slot. A wrapped number still wins: 0 after 0xFFFFFFFF
    // is a difference of 1, so it is later.
    if (state == store::SlotState::kValid && (slot < 0 || Later(header.sequence, chosen.sequence))) {
      chosen = header;
      slot = static_cast<int>(s);
    }
  }
  // A damaged slot beside a valid one is a header write that did not happen
  // whole; without a valid one the area is not ours, unless it is blank.
  if (newer || slot < 0) {
    Forget();
    const bool blank = !newer && std::all_of(raw, raw + sizeof raw, [](uint8_t b) { return b == 0; });
    m_state = blank ? State::kBlank : State::kForeign;
    // A blank area has nothing to read, so it counts as loaded at once, the private one only with
    // a login, since Commit tests this flag.
    m_loaded = {blank, blank && withPrivate};
    m_current = true;
    return CKR_OK;
  }
  // An area whose directory the new header names as before is as cached.
  for (const Area area : {Area::kPublic, Area::kPrivate}) {
    // The reference holds a checksum over the entries, which hold checksums over the records, so
    // an equal reference stands for unchanged content. A commit that touched only the other area
    // changes the sequence but not this reference.
    if (!m_current || m_state != State::kReady || chosen.dirs[Index(area)] != m_header.dirs[Index(area)]) {
      m_loaded[Index(area)] = false;
    }
  }
  m_header = chosen;
  m_slot = slot;
  for (const Area area : {Area::kPublic, Area::kPrivate}) {
    if (area == Area::kPrivate && !withPrivate) {
      // Cached private records must not outlive the login; the cleared flag makes a later login
      // load the area again.
      DropArea(area);
      continue;
    }
    if (m_loaded[Index(area)]) continue;
    // One damaged area makes the whole store foreign, the intact one included; rv tells that case
    // from a card failure, which is passed to the caller.
    if (!LoadArea(io, area, chosen.dirs[Index(area)], rv)) {
      Forget();
      if (rv != CKR_OK) return rv;
      m_state = State::kForeign;
      m_current = true;
      return CKR_OK;
    }
  }
  m_state = State::kReady;
  m_current = true;
  return CKR_OK;
}

bool CardStore::LoadArea(CardIo& io, Area area, const DirRef& ref, CK_RV& rv) {
  rv = CKR_OK;
  const uint32_t size = Size(area);
  std::vector<uint8_t> dirBytes(ref.length);
  if (ref.length != 0) {
    // The reference comes from the card, so its bounds are tested before the read; for the public
    // area that also keeps a directory out of the header slots.
    if (ref.offset < First(area) || ref.offset + ref.length > size) return false;
    rv = io.Open(area);
    if (rv == CKR_OK) rv = io.Read(ref.offset, ref.length, dirBytes.data());
    if (rv != CKR_OK) return false;
    if (store::Crc32(dirBytes.data(), dirBytes.size()) != ref.crc) return false;
  }
  const std::optional<std::vector<DirEntry>> entries = store::DecodeDirectory(dirBytes, First(area), size);
  if (!entries) return false;

  // Records already cached with the same place and checksum are not read again.
  std::vector<DirEntry>& cachedDir = m_dirs[Index(area)];
  std::vector<DirEntry> needed;
  for (const DirEntry& entry : *entries) {
    const bool cached =
        std::find(cachedDir.begin(), cachedDir.end(), entry) != cachedDir.end() && m_records.contains(entry.id);
    if (!cached) needed.push_back(entry);
  }
  std::sort(needed.begin(), needed.end(), [](const DirEntry& a, const DirEntry& b) { return a.offset < b.offset; });

  std::map<uint32_t, StoredRecord> loaded;
  for (size_t first = 0; first < needed.size();) {
    // Neighbours join one read while that costs no more commands than
    // reading them apart.
    uint32_t begin = needed[first].offset;
    uint32_t end = begin + needed[first].length;
    size_t last = first + 1;
    for (; last < needed.size(); ++last) {
      const uint32_t nextEnd = std::max(end, static_cast<uint32_t>(needed[last].offset + needed[last].length));
      // Two 100-byte records at 128 and 300 span 272 bytes, two commands, as many as apart, so
      // they join. With the second at 500 the span is 472 bytes, three commands against two, and
      // the loop stops.
      if (Commands(nextEnd - begin) > Commands(end - begin) + Commands(needed[last].length)) break;
      end = nextEnd;
    }
    std::vector<uint8_t> span(end - begin);
    rv = io.Open(area);
    if (rv == CKR_OK) rv = io.Read(begin, static_cast<uint32_t>(span.size()), span.data());
    if (rv != CKR_OK) return false;
    for (size_t i = first; i < last; ++i) {
      const DirEntry& entry = needed[i];
      const auto from = span.begin() + (entry.offset - begin);
      StoredRecord record{area, std::vector<uint8_t>(from, from + entry.length)};
      if (store::Crc32(record.bytes.data(), record.bytes.size()) != entry.crc) return false;
      loaded.emplace(entry.id, std::move(record));
    }
    first = last;
  }

  // Built only after every read and checksum has passed, since the moves below empty the cached
  // records.
  std::map<uint32_t, StoredRecord> kept;
  for (const DirEntry& entry : *entries) {
    const auto fresh = loaded.find(entry.id);
    if (fresh != loaded.end()) {
      kept.emplace(entry.id, std::move(fresh->second));
    } else {
      kept.emplace(entry.id, std::move(m_records.at(entry.id)));
    }
  }
  // This also clears cachedDir, which refers to the same vector, so the new directory is stored
  // afterwards.
  DropArea(area);
  m_records.merge(kept);
  cachedDir = *entries;
  m_loaded[Index(area)] = true;
  return true;
}

std::vector<CardStore::Extent> CardStore::Occupied(Area area) const {
  std::vector<Extent> taken;
  for (const DirEntry& entry : m_dirs[Index(area)]) taken.push_back({entry.offset, entry.length});
  const DirRef& dir = m_header.dirs[Index(area)];
  if (dir.length != 0) taken.push_back({dir.offset, dir.length});
  return taken;
}

// First fit: takes the lowest gap that holds length, and adds it to taken so that the next call
// for the same change keeps clear of it. With extents of 100 bytes at 128 and 50 at 300, 72 bytes
// go to 228, while 73 do not fit before 300 and go to 350.
std::optional<uint32_t> CardStore::Allocate(Area area, std::vector<Extent>& taken, uint32_t length) const {
  std::sort(taken.begin(), taken.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
  uint32_t at = First(area);
  for (const Extent& extent : taken) {
    if (extent.offset >= at + length) break;
    at = std::max(at, extent.offset + extent.length);
  }
  if (at + length > Size(area)) return std::nullopt;
  taken.push_back({at, length});
  return at;
}

std::optional<uint32_t> CardStore::FreeBytes(Area area) const {
  if (m_state == State::kForeign) return 0;
  if (!m_loaded[Index(area)]) return std::nullopt;
  std::vector<Extent> taken = Occupied(area);
  std::sort(taken.begin(), taken.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
  std::vector<uint32_t> gaps;
  uint32_t at = First(area);
  for (const Extent& extent : taken) {
    if (extent.offset > at) gaps.push_back(extent.offset - at);
    at = std::max(at, extent.offset + extent.length);
  }
  if (Size(area) > at) gaps.push_back(Size(area) - at);
  std::sort(gaps.rbegin(), gaps.rend());
  // The new directory, one entry longer, is written beside the current one.
  const size_t entries = m_dirs[Index(area)].size() + 1;
  const uint32_t directory = static_cast<uint32_t>(2 + entries * store::kDirEntrySize);
  if (gaps.empty()) return 0;
  // The directory can go in the second largest gap when it fits there, leaving the largest whole.
  // With two records the new directory takes 2 + 3 * 12 = 38 bytes: gaps of 500 and 40 give 500,
  // gaps of 500 and 30 give 462.
  if (gaps.size() > 1 && gaps[1] >= directory) return gaps[0];
  return gaps[0] > directory ? gaps[0] - directory : 0;
}

CK_RV CardStore::WriteHeader(CardIo& io, const Header& header, int slot) {
  const auto bytes = store::EncodeSlot(header);
  CK_RV rv = io.Open(Area::kPublic);
  if (rv == CKR_OK) rv = io.Write(static_cast<uint32_t>(slot) * store::kSlotSize, store::kSlotSize, bytes.data());
  return rv;
}

// Everything up to the first write works on copies, so an early return leaves card and cache as
// they were. change.keysInUse replaces the old bits whole, so it must also carry those of keys
// that stay in use.
CK_RV CardStore::Commit(CardIo& io, const Change& change, std::vector<uint32_t>* ids) {
  if (m_state == State::kForeign) return CKR_TOKEN_WRITE_PROTECTED;
  if (!m_current) return CKR_GENERAL_ERROR;
  std::array<bool, 2> touched{};
  for (const Change::Add& add : change.add) touched[Index(add.area)] = true;
  for (const uint32_t id : change.remove) {
    const auto found = m_records.find(id);
    if (found == m_records.end()) return CKR_OBJECT_HANDLE_INVALID;
    touched[Index(found->second.area)] = true;
  }
  if (touched[Index(Area::kPrivate)] && !m_loaded[Index(Area::kPrivate)]) return CKR_USER_NOT_LOGGED_IN;

  Header next = m_header;
  ++next.sequence;
  next.keysInUse = change.keysInUse;
  std::array<std::vector<DirEntry>, 2> dirs = m_dirs;
  // Removed records are still in these lists, so their space is not reused within this change; the
  // old header still names it. Replacing a record thus needs room for both copies.
  std::array<std::vector<Extent>, 2> taken = {Occupied(Area::kPublic), Occupied(Area::kPrivate)};
  for (const uint32_t id : change.remove) {
    std::erase_if(dirs[Index(m_records.at(id).area)], [id](const DirEntry& entry) { return entry.id == id; });
  }
  std::vector<DirEntry> added;
  for (const Change::Add& add : change.add) {
    // The directory stores the length in 16 bits, and a length of 0 is rejected when it is read
    // back.
    if (add.bytes.empty() || add.bytes.size() > 0xFFFF) return CKR_DEVICE_MEMORY;
    const uint32_t length = static_cast<uint32_t>(add.bytes.size());
    const std::optional<uint32_t> at = Allocate(add.area, taken[Index(add.area)], length);
    if (!at) return CKR_DEVICE_MEMORY;
    // The counter advances in next alone, so an early return below uses up no ids.
    const uint32_t id = add.id != 0 ? add.id : next.nextId++;
    added.push_back({id, static_cast<uint16_t>(*at), static_cast<uint16_t>(length),
                     store::Crc32(add.bytes.data(), add.bytes.size())});
    dirs[Index(add.area)].push_back(added.back());
  }
  std::array<std::vector<uint8_t>, 2> dirBytes;
  for (const Area area : {Area::kPublic, Area::kPrivate}) {
    if (!touched[Index(area)]) continue;
    dirBytes[Index(area)] = store::EncodeDirectory(dirs[Index(area)]);
    const std::vector<uint8_t>& bytes = dirBytes[Index(area)];
    DirRef& ref = next.dirs[Index(area)];
    ref = DirRef{};
    if (bytes.empty()) continue;
    const std::optional<uint32_t> at = Allocate(area, taken[Index(area)], static_cast<uint32_t>(bytes.size()));
    if (!at) return CKR_DEVICE_MEMORY;
    ref = {static_cast<uint16_t>(*at), static_cast<uint16_t>(bytes.size()), store::Crc32(bytes.data(), bytes.size())};
  }

  // Nothing written so far is reachable until the header slot names it.
  CK_RV rv = CKR_OK;
  for (const Area area : {Area::kPublic, Area::kPrivate}) {
    if (!touched[Index(area)]) continue;
    rv = io.Open(area);
    for (size_t i = 0; i < change.add.size() && rv == CKR_OK; ++i) {
      if (change.add[i].area != area) continue;
      rv = io.Write(added[i].offset, added[i].length, change.add[i].bytes.data());
    }
    const DirRef& ref = next.dirs[Index(area)];
    if (rv == CKR_OK && ref.length != 0) rv = io.Write(ref.offset, ref.length, dirBytes[Index(area)].data());
    if (rv != CKR_OK) break;
  }
  // The slot not in use is written, so a broken write leaves the current header valid. A blank
  // store, with m_slot at -1, starts with slot 0.
  const int slot = m_slot == 0 ? 1 : 0;
  if (rv == CKR_OK) rv = WriteHeader(io, next, slot);
  if (rv != CKR_OK) {
    // Whether the header slot was written is not known: read it again.
    Forget();
    return rv;
  }

  // Removal comes first: a replaced record is in both lists under one id, and the other order
  // would erase the new one.
  for (const uint32_t id : change.remove) m_records.erase(id);
  for (size_t i = 0; i < change.add.size(); ++i) {
    m_records[added[i].id] = StoredRecord{change.add[i].area, change.add[i].bytes};
    if (ids != nullptr) ids->push_back(added[i].id);
  }
  m_dirs = dirs;
  m_header = next;
  m_slot = slot;
  m_state = State::kReady;
  return CKR_OK;
}

CK_RV CardStore::Format(CardIo& io) {
  if (m_sizes[0] < store::kHeaderSize) return CKR_DEVICE_MEMORY;
  Header fresh;
  // Ids keep growing across erasures, so no handle of before names a new object.
  fresh.sequence = m_header.sequence + 1;
  fresh.nextId = std::max<uint32_t>(m_header.nextId, 1);
  std::vector<uint8_t> bytes(store::kHeaderSize, 0);
  const auto slot = store::EncodeSlot(fresh);
  std::copy(slot.begin(), slot.end(), bytes.begin());
  // Both slots in one command: a foreign or newer second slot must go too.
  CK_RV rv = io.Open(Area::kPublic);
  if (rv == CKR_OK) rv = io.Write(0, store::kHeaderSize, bytes.data());
  // Only now, as fresh took its sequence and next id from the old header. After a failed write the
  // cache stays empty and not current.
  Forget();
  if (rv != CKR_OK) return rv;
  m_header = fresh;
  m_slot = 0;
  m_loaded = {true, true};
  m_state = State::kReady;
  m_current = true;
  return CKR_OK;
}

}  // namespace tkrvx
