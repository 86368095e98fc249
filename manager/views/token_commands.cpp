// SPDX-License-Identifier: Apache-2.0
#include "token_commands.h"

#include <wx/button.h>
#include <wx/xrc/xmlres.h>

#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"
#include "views/item_data.h"
#include "views/slot_tree.h"
#include "views/token_info_panel.h"

// Defines the token commands in one table, so that menu building, event routing and lookup by id
// all work from the same rows. Each row ties resource names and a menu text to a token panel
// method and to the state member that enables it. SelectedTokenCommands collects the facts about
// the selected item, and TokenCommandsFor turns them into enabled states without touching any
// control. The login timer item has no row and is handled separately wherever the table is walked
// for menus or bindings.
const std::array<TokenOperation, 6> kTokenOperations = {{
    {"ID_MENUITEM_LOGIN", "ID_BUTTON_LOGIN", TextId::kMenuLogin, &wxTokenInfoPanel::OnLogin, &TokenCommandState::login},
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

TokenCommandState tokra::TokenCommandsFor(int kind, bool slotRegistered, bool loggedIn, bool extensionsOffered) {
  TokenCommandState state;
  if (!slotRegistered) return state;
  if (kind == kTokenItem) {
    // The values are positional and must follow the member order of TokenCommandState. Two
    // commands depend on the module's extensions, one requires that nobody is logged in, and the
    // other four are enabled for any recognised token.
    state = {extensionsOffered, !loggedIn, extensionsOffered, true, true, true, true};
  } else if (kind == kUnrecognisedTokenItem) {
    // A token that could not be read can only be initialised.
    state.initToken = true;
  }
  return state;
}

bool tokra::OffersExtensions(const SlotRecord& record) { return record.AuxFunctions() != nullptr; }

void tokra::EnableRenameButton(wxButton& button, const SlotRecord& record, bool tokenValid) {
  const bool offered = tokra::OffersExtensions(record);
  // Renaming needs both a valid token and the extension functions. The tooltip appears only when
  // the functions are lacking, not when just the token is invalid.
  button.Enable(tokenValid && offered);
  if (!offered) button.SetToolTip(GetText(TextId::kRenamingNotOffered));
}

bool tokra::HasTokenContextMenu(int kind) { return kind == kTokenItem || kind == kUnrecognisedTokenItem; }

std::optional<TokenCommandState> tokra::SelectedTokenCommands(const wxSlotTree& tree) {
  const wxTreeItemId selected = tree.GetSelection();
  // No selection gives no answer, so the caller leaves the menu state alone; an item without a
  // payload, such as the root, gives the default state instead.
  if (!selected.IsOk()) return std::nullopt;
  const wxItemData* data = tree.ItemData(selected);
  if (data == nullptr) return TokenCommandState{};
  SlotRecord* record = SlotRegistry::Instance().Find(data->slotId);
  // The null test comes first because the slot may no longer be registered.
  const bool loggedIn = record != nullptr && data->kind == kTokenItem && record->IsLoggedIn();
  // For a missing record the last argument is merely a placeholder that avoids the dereference:
  // TokenCommandsFor returns before using it.
  return tokra::TokenCommandsFor(data->kind, record != nullptr, loggedIn,
                                 record == nullptr || tokra::OffersExtensions(*record));
}

void tokra::AppendTokenCommandItems(wxMenu& menu) {
  // The module is bound before any menu is made, and the same for every slot.
  const bool offered = tokra::ProcessFunctionList() == nullptr || GetAuxFunctions() != nullptr;
  // The help text stays empty when the extensions are offered, and otherwise says why the item is
  // unavailable.
  const auto help = [offered](TextId notOffered) { return offered ? wxString() : wxString(GetText(notOffered)); };
  menu.Append(XRCID(kSetLoginTimerItem), GetText(TextId::kMenuSetLoginTimer), help(TextId::kLoginTimerNotOffered));
  for (const TokenOperation& operation : kTokenOperations) {
    // The rename row is recognised by its state member, so the table needs no extra column for it.
    const bool rename = operation.enabled == &TokenCommandState::changeTokenName;
    menu.Append(XRCID(operation.menuItem), GetText(operation.menuText),
                rename ? help(TextId::kRenamingNotOffered) : wxString());
  }
}

const TokenOperation* tokra::FindTokenOperation(int menuId) {
  for (const TokenOperation& operation : kTokenOperations) {
    // Uses the same name-to-id mapping as the menu and the bindings, so their ids match; an
    // unknown id gives null.
    if (XRCID(operation.menuItem) == menuId) return &operation;
  }
  return nullptr;
}

// Methods of the tree rather than closures: the frame and the tree bind the same commands,
// and a method bound with its object is the toolkit's plainest dispatch.
void tokra::RouteTokenCommands(wxEvtHandler& handler, wxSlotTree& tree) {
  // Only the enabled state of the login timer item is bound here, not its command.
  handler.Bind(wxEVT_UPDATE_UI, &wxSlotTree::OnTokenCommandUpdate, &tree, XRCID(kSetLoginTimerItem));
  for (const TokenOperation& operation : kTokenOperations) {
    handler.Bind(wxEVT_MENU, &wxSlotTree::OnTokenCommand, &tree, XRCID(operation.menuItem));
    handler.Bind(wxEVT_UPDATE_UI, &wxSlotTree::OnTokenCommandUpdate, &tree, XRCID(operation.menuItem));
  }
}
