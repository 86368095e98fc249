// SPDX-License-Identifier: Apache-2.0
// The module's objects as records in the card's two data areas, cached per
// token. A change is written beside what it replaces and made current by one
// small write of a header slot, so a token pulled at any command leaves
// either the old or the new content (FORMAT.md). Not thread-safe: the token's
// slot serialises its use, and every call runs inside a card sequence.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "store/card_io.h"
#include "store/store_format.h"

namespace tkrvx {

struct StoredRecord {
  Area area = Area::kPublic;
  std::vector<uint8_t> bytes;
};

class CardStore {
 public:
  enum class State {
    kBlank,  // never written: empty, and the first change formats it
    kReady,
    kForeign,  // not ours, damaged or of a newer format: empty and read-only
  };

  // One change, made current as a whole or not at all.
  struct Change {
    struct Add {
      uint32_t id = 0;  // 0: a new record; otherwise the id of a record removed in the same change
      Area area = Area::kPublic;
      std::vector<uint8_t> bytes;
    };
    std::vector<Add> add;
    std::vector<uint32_t> remove;
    uint16_t keysInUse = 0;
  };

  // The sizes of the two areas as the card reports them.
  CardStore(uint32_t publicSize, uint32_t privateSize);

  // Brings the cache up to date: one read of the header slots when nothing
  // changed, and then only the directories and records that did.
  // withPrivate: the user's login lets the private area be read; without it
  // the private records are dropped from the cache.
  CK_RV Refresh(CardIo& io, bool withPrivate);
  State StoreState() const { return m_state; }
  bool PrivateLoaded() const { return m_loaded[1]; }
  const std::map<uint32_t, StoredRecord>& Records() const { return m_records; }
  uint16_t KeysInUse() const { return m_header.keysInUse; }
  // The largest record a change could add to the area now; nothing while
  // the private area is not loaded.
  std::optional<uint32_t> FreeBytes(Area area) const;

  // Writes a change on a cache that Refresh brought up to date in the same
  // card sequence. ids: the ids of the records added, in order.
  // CKR_DEVICE_MEMORY when it does not fit (nothing written),
  // CKR_TOKEN_WRITE_PROTECTED on a foreign store, CKR_USER_NOT_LOGGED_IN for
  // a private area not loaded.
  CK_RV Commit(CardIo& io, const Change& change, std::vector<uint32_t>* ids);
  // An empty store in place of whatever the areas held, key records free.
  CK_RV Format(CardIo& io);

 private:
  struct Extent {
    uint32_t offset;
    uint32_t length;
  };

  // Loads an area's directory and the records not cached; false for a
  // damaged area (rv stays CKR_OK), or rv for a card failure.
  bool LoadArea(CardIo& io, Area area, const store::DirRef& ref, CK_RV& rv);
  void DropArea(Area area);
  void Forget();
  uint32_t Size(Area area) const { return m_sizes[static_cast<size_t>(area)]; }
  uint32_t First(Area area) const { return area == Area::kPublic ? store::kHeaderSize : 0; }
  // The extents a change must not overwrite: the current records and
  // directory of the area.
  std::vector<Extent> Occupied(Area area) const;
  std::optional<uint32_t> Allocate(Area area, std::vector<Extent>& taken, uint32_t length) const;
  CK_RV WriteHeader(CardIo& io, const store::Header& header, int slot);

  std::array<uint32_t, 2> m_sizes;
  State m_state = State::kBlank;
  bool m_current = false;  // the cache reflects the header slot m_slot
  int m_slot = -1;
  store::Header m_header;
  std::array<std::vector<store::DirEntry>, 2> m_dirs;
  std::array<bool, 2> m_loaded{};  // m_dirs[area] holds the directory of m_header
  std::map<uint32_t, StoredRecord> m_records;
};

}  // namespace tkrvx
