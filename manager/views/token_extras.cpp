// SPDX-License-Identifier: Apache-2.0
// The token item's extra commands: the mechanisms window and the token's URI copied.
#include "views/token_extras.h"

#include <optional>

#include <wx/xrc/xmlres.h>

#include "data/mechanisms_dlg.h"
#include "data/object_menu.h"
#include "data/pkcs11_uri.h"
#include "dialogs/message_box.h"
#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/token_identity.h"
#include "views/slot_tree.h"

namespace {

constexpr char kMechanismsItem[] = "ID_MENU_TOKEN_MECHANISMS";
constexpr char kCopyUriItem[] = "ID_MENU_TOKEN_COPY_URI";

// The slot of the selected token item.
std::optional<CK_SLOT_ID> SelectedToken(const wxSlotTree& tree) {
  const wxItemData* data = tree.ItemData(tree.GetSelection());
  if (data == nullptr || data->kind != kTokenItem) return std::nullopt;
  return data->slotId;
}

void CopyTokenUri(wxSlotTree& tree, CK_SLOT_ID slot) {
  CK_TOKEN_INFO info;
  if (tokra::ReadTokenInfo(tokra::ProcessFunctionList(), slot, info) != CKR_OK ||
      !tokra::CopyTextToClipboard(tokra::TokenUri(info))) {
    ShowMessageBox(GetText(TextId::kClipboardFailed), GetText(TextId::kAppTitle), wxOK, &tree);
  }
}

}  // namespace

void AppendTokenExtraItems(wxMenu& menu) {
  menu.AppendSeparator();
  menu.Append(XRCID(kMechanismsItem), GetText(TextId::kMenuMechanisms));
  menu.Append(XRCID(kCopyUriItem), GetText(TextId::kObjectCopyUri));
}

void RouteTokenExtras(wxSlotTree& tree) {
  tree.Bind(wxEVT_MENU, [&tree](wxCommandEvent&) {
    if (const auto slot = SelectedToken(tree)) tokra::RunMechanismsDialog(&tree, *slot);
  }, XRCID(kMechanismsItem));
  tree.Bind(wxEVT_MENU, [&tree](wxCommandEvent&) {
    if (const auto slot = SelectedToken(tree)) CopyTokenUri(tree, *slot);
  }, XRCID(kCopyUriItem));
  for (const char* item : {kMechanismsItem, kCopyUriItem}) {
    tree.Bind(wxEVT_UPDATE_UI, [&tree](wxUpdateUIEvent& event) { event.Enable(SelectedToken(tree).has_value()); },
              XRCID(item));
  }
}
