// SPDX-License-Identifier: Apache-2.0
#include "object_groups.h"

#include <algorithm>

// Decides how the object tree groups, draws and enables things, by plain functions that keep no
// state. The group key stops at the first zero byte, so IDs 01 02 and 01 02 00 03 both give 01 02
// and share a group; the length is capped first so the search never runs past a short ID.
std::string tokra::GroupKey(const std::vector<CK_BYTE>& id) {
  const auto end = id.begin() + static_cast<std::ptrdiff_t>(std::min(id.size(), kMaxGroupKeyBytes));
  return std::string(id.begin(), std::find(id.begin(), end, CK_BYTE{0}));
}

std::optional<ObjectItemLook> tokra::ObjectItemLookOf(CK_OBJECT_CLASS objectClass) {
  switch (objectClass) {
    case CKO_DATA: return ObjectItemLook{TextId::kDataItem, kNoDataImage};
    case CKO_CERTIFICATE: return ObjectItemLook{TextId::kCertificateItem, kCertificateImage};
    case CKO_PUBLIC_KEY: return ObjectItemLook{TextId::kPublicKeyItem, kPublicKeyImage};
    case CKO_PRIVATE_KEY: return ObjectItemLook{TextId::kPrivateKeyItem, kPrivateKeyImage};
    default: return std::nullopt;
  }
}

SelectionButtons tokra::ButtonsForSelection(SelectedItem selected, bool loggedIn, CK_OBJECT_CLASS objectClass) {
  SelectionButtons buttons;
  if (selected == SelectedItem::kNone) return buttons;
  buttons.view = selected == SelectedItem::kObject;
  buttons.remove = loggedIn;
  // The class counts only for an object; for a group it is ignored.
  buttons.exportEnabled = selected == SelectedItem::kObject && objectClass == CKO_CERTIFICATE;
  return buttons;
}
