// SPDX-License-Identifier: Apache-2.0
// The locked page of a kept secret.
#include "common/locked_secret.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <openssl/crypto.h>

namespace tkrvx {

// Keeps a short secret on one private memory page. The first Keep that needs it maps and locks the
// page, and later calls reuse it. The destructor wipes before unlocking, since an unlocked page
// may be swapped out.
LockedSecret::~LockedSecret() {
  Forget();
  if (m_page == nullptr) return;
  munlock(m_page, m_pageSize);
  munmap(m_page, m_pageSize);
}

bool LockedSecret::MapPage() {
  if (m_page != nullptr) return true;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0 || static_cast<size_t>(pageSize) < kCapacity) return false;
  void* page = mmap(nullptr, static_cast<size_t>(pageSize), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return false;
  // A page that cannot be locked, for example under a low memory-lock limit, is given back and
  // Keep fails.
  if (mlock(page, static_cast<size_t>(pageSize)) != 0) {
    munmap(page, static_cast<size_t>(pageSize));
    return false;
  }
  madvise(page, static_cast<size_t>(pageSize), MADV_DONTDUMP);
  m_page = static_cast<uint8_t*>(page);
  m_pageSize = static_cast<size_t>(pageSize);
  return true;
}

bool LockedSecret::Keep(const uint8_t* bytes, size_t len) {
  Forget();
  if (bytes == nullptr || len > kCapacity || !MapPage()) return false;
  std::memcpy(m_page, bytes, len);
  m_size = len;
  m_held = true;
  return true;
}

void LockedSecret::Forget() {
  // Wipes the whole capacity whatever m_size says; the page stays mapped for the next Keep.
  if (m_page != nullptr) OPENSSL_cleanse(m_page, kCapacity);
  m_size = 0;
  m_held = false;
}

}  // namespace tkrvx
