// SPDX-License-Identifier: Apache-2.0
// The two ways in to a token's objects, shared by the object manager's files:
// the store brought up to date inside a card sequence, and one object by
// handle.
#pragma once

#include "object_mgr/object_manager.h"
#include "token/token.h"

namespace tkrvx {

template <typename Work>
CK_RV ObjectManager::WithStore(Work work) {
  return m_token.WithCard([&](CardIo& io) {
    if (const CK_RV rv = m_store.Refresh(io, UserLoggedIn()); rv != CKR_OK) return rv;
    return work(io);
  });
}

template <typename Work>
CK_RV ObjectManager::WithObject(CK_OBJECT_HANDLE handle, Work work) {
  if (IsSessionObject(handle)) {
    const std::optional<Found> found = Resolve(handle);
    if (!found) return CKR_OBJECT_HANDLE_INVALID;
    return work(static_cast<CardIo*>(nullptr), *found);
  }
  // A handle never handed out needs no look at the card.
  if (!m_ids.contains(handle)) return CKR_OBJECT_HANDLE_INVALID;
  return WithStore([&](CardIo& io) {
    const std::optional<Found> found = Resolve(handle);
    if (!found) return CKR_OBJECT_HANDLE_INVALID;
    return work(&io, *found);
  });
}

}  // namespace tkrvx
