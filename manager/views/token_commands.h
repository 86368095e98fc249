// SPDX-License-Identifier: Apache-2.0
// The six token operations in one table that serves the token panel's buttons, the
// Operation menu and the token item's context menu, and the one rule for which of them
// (and Set Login Timer) a slot-tree selection allows.
#pragma once

#include <array>
#include <optional>

#include <wx/event.h>
#include <wx/menu.h>

#include "multilang/text_table.h"

class wxButton;
class wxSlotTree;
class wxTokenInfoPanel;
class SlotRecord;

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

struct TokenOperation {
  const char* menuItem;  // resource name of the menu item in both menus
  const char* button;    // resource name of the token panel's button
  TextId menuText;
  void (wxTokenInfoPanel::*handler)();
  bool TokenCommandState::*enabled;
};

// In the order of the Operation menu, which puts Set Login Timer before them.
extern const std::array<TokenOperation, 6> kTokenOperations;
inline constexpr const char* kSetLoginTimerItem = "ID_MENUITEM_SET_LOGIN_TIMER";

namespace tokra {

// `kind` is the selected item's kind (0 without item data); `slotRegistered` whether the
// registry knows its slot; `loggedIn` the slot's live login state; `extensionsOffered`
// whether the slot's module has the extension table, without which renaming and the
// login timer are not offered.
TokenCommandState TokenCommandsFor(int kind, bool slotRegistered, bool loggedIn, bool extensionsOffered = true);
// Whether the record's module offers renaming and the login timer.
bool OffersExtensions(const SlotRecord& record);
// Enables the token panel's rename button as the token allows and the module offers, and
// says so in its tooltip where the module does not.
void EnableRenameButton(wxButton& button, const SlotRecord& record, bool tokenValid);
// Whether the context menu is shown at all for an item of this kind.
bool HasTokenContextMenu(int kind);
// The commands the tree's selection allows; nothing without a selection (the menus then
// keep their states).
std::optional<TokenCommandState> SelectedTokenCommands(const wxSlotTree& tree);

// Appends Set Login Timer and the six operations, as the Operation menu and the
// context menu show them; under a module without the extension table the two it does not
// offer say so in their help text.
void AppendTokenCommandItems(wxMenu& menu);
// The operation of a menu item id; null for any other id.
const TokenOperation* FindTokenOperation(int menuId);
// Routes the six operations' menu commands to the tree's token panel and answers the
// update events of all seven items (menu bar and popup menu alike) from the selection.
void RouteTokenCommands(wxEvtHandler& handler, wxSlotTree& tree);

}  // namespace tokra
