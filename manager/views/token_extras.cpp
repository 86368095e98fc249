// SPDX-License-Identifier: Apache-2.0
// The token item's extra commands: the mechanisms window, the token's URI copied and a key pair made.
#include "views/token_extras.h"

#include <optional>

#include <wx/xrc/xmlres.h>

#include "data/data_mgr_panel.h"
#include "data/generate_key_pair_dlg.h"
#include "data/mechanisms_dlg.h"
#include "data/object_menu.h"
#include "data/pkcs11_uri.h"
#include "dialogs/message_box.h"
#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"
#include "token/token_identity.h"
#include "views/slot_tree.h"

namespace {

// Adds three commands to a menu and handles them on the slot tree. Items and handlers meet only
// through the XRC ids of these names, so both sides must use the same constants. Each handler
// takes the slot from the tree's selection when its event arrives, and the update handlers enable
// an item by the same test its command applies. The mechanisms window and the URI copy need a
// selected token item; generating a key pair also needs the slot to be logged in.
constexpr char kMechanismsItem[] = "ID_MENU_TOKEN_MECHANISMS";
constexpr char kCopyUriItem[] = "ID_MENU_TOKEN_COPY_URI";
constexpr char kGenerateItem[] = "ID_MENU_TOKEN_GENERATE_KEY_PAIR";

// The slot of the selected token item.
std::optional<CK_SLOT_ID> SelectedToken(const wxSlotTree& tree) {
  const wxItemData* data = tree.ItemData(tree.GetSelection());
  if (data == nullptr || data->kind != kTokenItem) return std::nullopt;
  return data->slotId;
}

std::optional<CK_SLOT_ID> SelectedLoggedInToken(const wxSlotTree& tree) {
  const std::optional<CK_SLOT_ID> slot = SelectedToken(tree);
  // The login state is asked of the registry's record, not of the item's loggedIn flag, which is
  // only a copy. A slot the registry does not know counts as logged out.
  const SlotRecord* record = slot ? SlotRegistry::Instance().Find(*slot) : nullptr;
  return record != nullptr && record->IsLoggedIn() ? slot : std::nullopt;
}

void GenerateKeyPair(wxSlotTree& tree, CK_SLOT_ID slot) {
  // The data panel lists the new pair the next time it shows the slot; refilled now, it
  // is current even if it shows already.
  if (tokra::RunGenerateKeyPairDialog(&tree, slot) == wxID_OK) tree.DataMgrPanel()->FillObjectTree(slot);
}

void CopyTokenUri(wxSlotTree& tree, CK_SLOT_ID slot) {
  CK_TOKEN_INFO info;
  // The read must stay first: info is uninitialised until it returns CKR_OK, and the short circuit
  // keeps TokenUri from seeing it before that. A failed read and a failed copy end in the same
  // message.
  if (tokra::ReadTokenInfo(tokra::ProcessFunctionList(), slot, info) != CKR_OK ||
      !tokra::CopyTextToClipboard(tokra::TokenUri(info))) {
    tokra::ShowMessageBox(GetText(TextId::kClipboardFailed), GetText(TextId::kAppTitle), wxOK, &tree);
  }
}

}  // namespace

void tokra::AppendTokenExtraItems(wxMenu& menu) {
  menu.AppendSeparator();
  menu.Append(XRCID(kMechanismsItem), GetText(TextId::kMenuMechanisms));
  menu.Append(XRCID(kCopyUriItem), GetText(TextId::kObjectCopyUri));
  menu.Append(XRCID(kGenerateItem), GetText(TextId::kMenuGenerateKeyPair));
}

void tokra::RouteTokenExtras(wxSlotTree& tree) {
  tree.Bind(
      wxEVT_MENU,
      [&tree](wxCommandEvent&) {
        if (const auto slot = SelectedToken(tree)) tokra::RunMechanismsDialog(&tree, *slot);
      },
      XRCID(kMechanismsItem));
  tree.Bind(
      wxEVT_MENU,
      [&tree](wxCommandEvent&) {
        if (const auto slot = SelectedToken(tree)) CopyTokenUri(tree, *slot);
      },
      XRCID(kCopyUriItem));
  tree.Bind(
      wxEVT_MENU,
      [&tree](wxCommandEvent&) {
        // Tested again although the update handler disables the item, since the login may have
        // ended after the item was last updated.
        if (const auto slot = SelectedLoggedInToken(tree)) GenerateKeyPair(tree, *slot);
      },
      XRCID(kGenerateItem));
  tree.Bind(
      wxEVT_UPDATE_UI, [&tree](wxUpdateUIEvent& event) { event.Enable(SelectedLoggedInToken(tree).has_value()); },
      XRCID(kGenerateItem));
  for (const char* item : {kMechanismsItem, kCopyUriItem}) {
    tree.Bind(
        wxEVT_UPDATE_UI, [&tree](wxUpdateUIEvent& event) { event.Enable(SelectedToken(tree).has_value()); },
        XRCID(item));
  }
}
