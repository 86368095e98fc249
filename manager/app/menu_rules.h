// Which token commands are available for a slot-tree selection; shared by the
// Operation menu and the token item's context menu.
#pragma once

struct TokenCommandState {
  bool setLoginTimer = false;
  bool login = false;
  bool changeTokenName = false;
  bool changeUserPin = false;
  bool initToken = false;
  bool unlockToken = false;
  bool changeSoPin = false;

  bool operator==(const TokenCommandState&) const = default;
};

// `kind` is the selected item's kind (0 without item data); `slotRegistered` whether the
// registry knows its slot; `loggedIn` the slot's live login state.
TokenCommandState TokenCommandsFor(int kind, bool slotRegistered, bool loggedIn);
// Whether the context menu is shown at all for an item of this kind.
bool HasTokenContextMenu(int kind);
