/*
 * Derives the permitted token commands from the tree's selection and connects menu items to the
 * token panel. An update event runs from the selected item's payload through the registry to
 * TokenCommandsFor, and a pointer to member then picks the one flag that concerns the item. Menu
 * commands take the handler from the same table row, so an item's action and its enabling rule
 * stay paired.
 */
#include "token_commands.h"

#include <wx/xrc/xmlres.h>

#include "multilang/multilang.h"
#include "token/slot_registry.h"
#include "views/item_data.h"
#include "views/slot_tree.h"
#include "views/token_info_panel.h"

const std::array<TokenOperation, 6> kTokenOperations = {{
    {"ID_MENUITEM_LOGIN", "ID_BUTTON_LOGIN", TextId::kMenuLogin, &wxTokenInfoPanel::OnLogin,
     &TokenCommandState::login},
    {"ID_MENUITEM_CHANGEUPIN", "ID_BUTTON_CHANGEUSERPIN", TextId::kMenuChangeUserPin,
     &wxTokenInfoPanel::OnChangeUserPin, &TokenCommandState::changeUserPin},
    {"ID_MENUITEM_CHANGETN", "ID_BUTTON_CHANGETOKENNAME", TextId::kMenuChangeTokenName,
     &wxTokenInfoPanel::OnChangeTokenName, &TokenCommandState::changeTokenName},
    {"ID_MENUITEM_CHANGESOPIN", "ID_BUTTON_CHANGESOPIN", TextId::kMenuChangeSoPin, &wxTokenInfoPanel::OnChangeSOPin,
     &TokenCommandState::changeSoPin},
    {"ID_MENUITEM_UNLOCK", "ID_BUTTON_UNLOCKTOKEN", TextId::kMenuUnlockToken, &wxTokenInfoPanel::OnUnlockToken,
     &TokenCommandState::unlockToken},
    {"ID_MENUITEM_INITTOKEN", "ID_BUTTON_INITTOKEN", TextId::kMenuInitToken, &wxTokenInfoPanel::OnInitToken,
     &TokenCommandState::initToken},
}};

// The braced list follows the field order of TokenCommandState, so reordering those fields would
// silently move `!loggedIn` to another command. A recognised token that is logged in gets
// everything but login; an unrecognised one gets initToken alone; an unregistered slot gets
// nothing.
TokenCommandState TokenCommandsFor(int kind, bool slotRegistered, bool loggedIn) {
  TokenCommandState state;
  if (!slotRegistered) return state;
  if (kind == kTokenItem) {
    state = {true, !loggedIn, true, true, true, true, true};
  } else if (kind == kUnrecognisedTokenItem) {
    state.initToken = true;
  }
  return state;
}

bool HasTokenContextMenu(int kind) { return kind == kTokenItem || kind == kUnrecognisedTokenItem; }

// An item without payload, such as the root, yields a state with all commands off, which differs
// from nullopt. The login state comes from the record, not from the payload's loggedIn copy, and
// is asked for recognised tokens only.
std::optional<TokenCommandState> SelectedTokenCommands(const wxSlotTree& tree) {
  const wxTreeItemId selected = tree.GetSelection();
  if (!selected.IsOk()) return std::nullopt;
  const wxItemData* data = tree.ItemData(selected);
  if (data == nullptr) return TokenCommandState{};
  SlotRecord* record = SlotRegistry::Instance().Find(data->slotId);
  const bool loggedIn = record != nullptr && data->kind == kTokenItem && record->IsLoggedIn();
  return TokenCommandsFor(data->kind, record != nullptr, loggedIn);
}

void AppendTokenCommandItems(wxMenu& menu) {
  menu.Append(XRCID(kSetLoginTimerItem), GetText(TextId::kMenuSetLoginTimer));
  for (const TokenOperation& operation : kTokenOperations) {
    menu.Append(XRCID(operation.menuItem), GetText(operation.menuText));
  }
}

namespace {

// Without a selection Enable is not called, which is what leaves the item's state as it was.
void UpdateItem(wxUpdateUIEvent& event, const wxSlotTree& tree, bool TokenCommandState::*enabled) {
  if (const std::optional<TokenCommandState> state = SelectedTokenCommands(tree)) event.Enable((*state).*enabled);
}

}  // namespace

// The bound lambdas keep a bare pointer to the tree, so the tree must outlive the bindings on
// `handler`. XRCID gives one id per resource name, which lets one binding serve the same item in
// several menus.
void RouteTokenCommands(wxEvtHandler& handler, wxSlotTree& tree) {
  wxSlotTree* slotTree = &tree;
  handler.Bind(wxEVT_UPDATE_UI, [slotTree](wxUpdateUIEvent& event) {
    UpdateItem(event, *slotTree, &TokenCommandState::setLoginTimer);
  }, XRCID(kSetLoginTimerItem));
  for (const TokenOperation& operation : kTokenOperations) {
    const auto run = operation.handler;
    const auto enabled = operation.enabled;
    handler.Bind(wxEVT_MENU, [slotTree, run](wxCommandEvent&) {
      // The panel is looked up when the command arrives, not captured when binding.
      if (slotTree->tokenInfoPanel != nullptr) (slotTree->tokenInfoPanel->*run)();
    }, XRCID(operation.menuItem));
    handler.Bind(wxEVT_UPDATE_UI, [slotTree, enabled](wxUpdateUIEvent& event) {
      UpdateItem(event, *slotTree, enabled);
    }, XRCID(operation.menuItem));
  }
}
