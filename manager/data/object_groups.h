// SPDX-License-Identifier: Apache-2.0
// How the data management panel arranges a token's objects: the group key of an object
// ID, the item text and icon of each class, and which buttons a selection enables.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "multilang/text_table.h"

// The four icons of the object tree, in image-list order.
enum DataImage : int {
  kNoDataImage = -1,
  kCertificateGroupImage = 0,  // a certificate with a ribbon: groups named after a certificate
  kCertificateImage = 1,
  kPublicKeyImage = 2,
  kPrivateKeyImage = 3,
};

struct ObjectItemLook {
  TextId text;
  int image;
};

enum class SelectedItem { kNone, kGroup, kObject };

struct SelectionButtons {
  bool exportEnabled = false;
  bool view = false;
  bool remove = false;
};

// The significant bytes of an object ID: at most the first 259, up to the first zero
// byte. Objects whose keys are equal share a group; all data objects (empty ID) share one.
inline constexpr std::size_t kMaxGroupKeyBytes = 259;

namespace tokra {

std::string GroupKey(const std::vector<CK_BYTE>& id);

// Text and icon of an object's item; nothing for classes the tree does not show.
std::optional<ObjectItemLook> ObjectItemLookOf(CK_OBJECT_CLASS objectClass);

// Buttons after a selection change: View for objects, Delete for groups and objects while
// logged in, Export for certificates.
SelectionButtons ButtonsForSelection(SelectedItem selected, bool loggedIn, CK_OBJECT_CLASS objectClass);

}  // namespace tokra
