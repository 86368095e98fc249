// SPDX-License-Identifier: Apache-2.0
// The payload of every slot-tree item below the root.
#pragma once

#include <wx/treebase.h>

#include <p11-kit/pkcs11.h>

enum ItemKind : int {
  kNoItem = 0,
  kTokenItem = 1,           // token present and its information read
  kDataManagementItem = 2,  // the single child of a token item
  kEmptySlotItem = 3,       // no token in the slot
  kUnrecognisedTokenItem = 5,
};

class wxItemData : public wxTreeItemData {
 public:
  wxItemData() = default;
  wxItemData(CK_SLOT_ID slot, int itemKind, bool isLoggedIn) : slotId(slot), kind(itemKind), loggedIn(isLoggedIn) {}

  // Changes the payload in place; assigning a whole payload would also reset the
  // item id the toolkit keeps in the base class.
  void Set(CK_SLOT_ID slot, int itemKind, bool isLoggedIn) {
    slotId = slot;
    kind = itemKind;
    loggedIn = isLoggedIn;
  }

  CK_SLOT_ID slotId = 0;
  int kind = kNoItem;
  bool loggedIn = false;
};
