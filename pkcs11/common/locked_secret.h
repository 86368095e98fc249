// SPDX-License-Identifier: Apache-2.0
// A PIN the module must keep: on a page of its own that is locked in memory
// (never swapped out), left out of core dumps and wiped when forgotten.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tkrvx {

class LockedSecret {
 public:
  static constexpr size_t kCapacity = 64;

  LockedSecret() = default;
  ~LockedSecret();
  LockedSecret(const LockedSecret&) = delete;
  LockedSecret& operator=(const LockedSecret&) = delete;

  // Keeps a copy of bytes; false (and nothing kept) when they are longer
  // than kCapacity or no locked page could be had.
  bool Keep(const uint8_t* bytes, size_t len);
  void Forget();
  bool Held() const { return m_held; }
  const uint8_t* Bytes() const { return m_page; }
  size_t Size() const { return m_size; }

 private:
  bool MapPage();

  uint8_t* m_page = nullptr;
  size_t m_pageSize = 0;
  size_t m_size = 0;
  bool m_held = false;
};

}  // namespace tkrvx
