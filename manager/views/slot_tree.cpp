// SPDX-License-Identifier: Apache-2.0
#include "slot_tree.h"

#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "data/data_mgr_panel.h"
#include "import/import_cert_dlg.h"
#include "multilang/multilang.h"
#include "token/slot_event.h"
#include "token/slot_registry.h"
#include "views/info_rows.h"
#include "views/slot_panels.h"
#include "views/token_commands.h"
#include "views/token_extras.h"
#include "views/token_info_panel.h"
#include "views/tree_images.h"

namespace {

// Keeps the slot tree and the right pane in step with the slot registry. Rebuild makes the items
// from record snapshots and attaches a wxItemData to each item below the root; the selection
// handler later reads that payload to choose and fill a panel. Slot events change a single item in
// place, except that a change to the slot on show returns to the slot list and rebuilds
// everything. currentSlot links these paths: it is set on selection and cleared by a rebuild.
// Token commands are looked up by menu id and forwarded to the token panel.
int SlotImage(bool present) { return present ? kTokenReaderImage : kEmptyReaderImage; }

// A present token whose information could not be read becomes kUnrecognisedTokenItem; without a
// token the slot becomes kEmptySlotItem.
int SlotItemKind(const SlotLabel& label) {
  if (label.recognised) return kTokenItem;
  return label.present ? kUnrecognisedTokenItem : kEmptySlotItem;
}

// New child windows start out visible, so each panel is hidden at once and waits for
// ShowInRightPane to reveal it.
template <class Panel, class... Args>
Panel* CreateHidden(Args&&... args) {
  auto* panel = new Panel(std::forward<Args>(args)...);
  panel->Hide();
  return panel;
}

}  // namespace

wxSlotTree::wxSlotTree(wxSplitterWindow* parent, wxWindowID id, int hide)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxTR_HAS_BUTTONS | wxTR_NO_LINES), splitter(parent) {
  slotsInfoPanel = CreateHidden<wxSlotsInfoPanel>(splitter, hide);
  tokenInfoPanel = CreateHidden<wxTokenInfoPanel>(splitter);
  // The slot information panel and the context menu wait for their first use: start-up
  // shows neither, and no other thread reaches them.
  dataMgrPanel = CreateHidden<wxDataMgrPanel>(splitter);
  // Both closures capture this tree, which is why the panel must not outlive it; the destructor
  // destroys the panel.
  dataMgrPanel->SetSlotTreeLink({[this] { return ItemData(GetSelection()) != nullptr; }, [this] { SetFocus(); }});
  dataMgrPanel->SetImportDialogRunner(&tokra::RunImportCertDialog);
  if (GetImageList() == nullptr) AssignImageList(tokra::CreateTreeImages());
  Rebuild(hide);
  hideEmptySlots = hide;

  // Bound after the first Rebuild, so selection changes raised while the tree is being filled do
  // not reach the handler.
  Bind(wxEVT_TREE_SEL_CHANGED, &wxSlotTree::OnSelectionChanged, this, id);
  Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, &wxSlotTree::OnItemRightClick, this, id);
  Bind(SlotEvent, &wxSlotTree::OnSlotEvent, this);
  tokra::RouteTokenCommands(*this, *this);  // the context menu's commands and item states
  tokra::RouteTokenExtras(*this);
}

wxSlotTree::~wxSlotTree() {
  // The exchange needs a variable for the expected value. It clears the shared pointer only if it
  // still names this tree, and does so before the panels reachable through it are destroyed.
  wxSlotTree* self = this;
  instance.compare_exchange_strong(self, nullptr);
  dataMgrPanel->Destroy();
  slotsInfoPanel->Destroy();
  if (slotInfoPanel != nullptr) slotInfoPanel->Destroy();
  tokenInfoPanel->Destroy();
  delete contextMenu;
}

wxMenu& wxSlotTree::ContextMenu() {
  if (contextMenu == nullptr) {
    contextMenu = new wxMenu;
    tokra::AppendTokenCommandItems(*contextMenu);
    tokra::AppendTokenExtraItems(*contextMenu);
  }
  return *contextMenu;
}

wxItemData* wxSlotTree::ItemData(const wxTreeItemId& item) const {
  // The cast is unchecked, so only wxItemData may be attached to items of this tree. The root has
  // no payload and gives null.
  return item.IsOk() ? static_cast<wxItemData*>(GetItemData(item)) : nullptr;
}

void wxSlotTree::SetSlotItemImage(const wxTreeItemId& item, int image) {
  // Selected items have their own image slot; setting only the normal one would leave a selected
  // item with its old picture.
  SetItemImage(item, image, wxTreeItemIcon_Normal);
  SetItemImage(item, image, wxTreeItemIcon_Selected);
}

void wxSlotTree::Rebuild(int hide) {
  hideEmptySlots = hide;
  currentSlot = 0;  // no item is selected in the new tree
  DeleteAllItems();
  rootItem = AddRoot(GetText(TextId::kSlotListItem), kEmptyReaderImage, kEmptyReaderImage);
  for (const auto& [slotId, record] : SlotRegistry::Instance().slots()) {
    const SlotLabel label = tokra::MakeSlotLabel(record->Snapshot());
    // Only the value 1 leaves empty slots out of the tree.
    if (hide == 1 && !label.present) continue;
    const bool loggedIn = record->IsLoggedIn();
    const int image = SlotImage(label.present);
    // The tree owns the payload and deletes it together with the item.
    const wxTreeItemId item =
        AppendItem(rootItem, label.label, image, image, new wxItemData(slotId, SlotItemKind(label), loggedIn));
    if (label.recognised) {
      AppendItem(item, GetText(TextId::kDataManagementItem), kDocumentImage, kDocumentImage,
                 new wxItemData(slotId, kDataManagementItem, loggedIn));
    }
  }
  Expand(rootItem);
  // Succeeds only while no tree is registered, so a later tree does not displace the first.
  wxSlotTree* none = nullptr;
  instance.compare_exchange_strong(none, this);
  SetFocus();
}

void wxSlotTree::ShowInRightPane(wxWindow* panel) {
  // The first panel splits the window and later ones replace the panel on show. ReplaceWindow does
  // not hide the window it takes out, hence the explicit Hide. If the panel is already in place,
  // neither branch runs.
  wxWindow* old = splitter->GetWindow2();
  if (old != nullptr && old != panel) old->Hide();
  panel->Show();
  if (old == nullptr) {
    splitter->SplitVertically(this, panel);
  } else if (old != panel) {
    splitter->ReplaceWindow(old, panel);
  }
}

void wxSlotTree::ShowSlotList(int hide) {
  hideEmptySlots = hide;
  if (slotsInfoPanel == nullptr) slotsInfoPanel = CreateHidden<wxSlotsInfoPanel>(splitter, hide);
  slotsInfoPanel->FillSlotList(hide);
  ShowInRightPane(slotsInfoPanel);
}

wxTreeItemId wxSlotTree::FindSlotItem(CK_SLOT_ID slotId) const {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = GetFirstChild(rootItem, cookie); child.IsOk(); child = GetNextChild(rootItem, cookie)) {
    const wxItemData* data = ItemData(child);
    if (data != nullptr && data->slotId == slotId) return child;
  }
  // The root stands for "not found", so callers compare the result with rootItem instead of
  // testing IsOk.
  return rootItem;
}

void wxSlotTree::AddDataManagementItem(CK_SLOT_ID slotId, bool loggedIn) {
  const wxTreeItemId item = FindSlotItem(slotId);
  if (item == rootItem) return;  // the slot has no item
  wxTreeItemIdValue cookie;
  wxTreeItemId child = GetFirstChild(item, cookie);
  // An existing child is reused, so repeated events for the same token do not add duplicates; its
  // payload is updated either way.
  if (!child.IsOk()) {
    child = AppendItem(item, GetText(TextId::kDataManagementItem), kDocumentImage, kDocumentImage);
  }
  wxItemData* data = ItemData(child);
  if (data == nullptr) {
    data = new wxItemData;
    SetItemData(child, data);
  }
  data->Set(slotId, kDataManagementItem, loggedIn);
}

void wxSlotTree::OnSelectionChanged(wxTreeEvent&) {
  if (wxIsBusy()) return;  // a previous selection is still being processed
  // While this object lives wxIsBusy is true, so a selection event raised during the work below is
  // dropped by the test above, with currentSlot left as it was.
  wxBusyCursor busy;
  wxSlotTree* none = nullptr;
  instance.compare_exchange_strong(none, this);
  // Cleared first, so that each early return below leaves no slot marked as on show.
  currentSlot = 0;
  const wxTreeItemId selected = GetSelection();
  // Selections have no effect until the right pane holds a window, which ShowSlotList provides.
  if (!selected.IsOk() || splitter->GetWindow2() == nullptr) return;
  if (selected == rootItem) {
    ShowSlotList(hideEmptySlots);
    return;
  }
  const wxItemData* data = ItemData(selected);
  if (data == nullptr) return;
  currentSlot = data->slotId;
  switch (data->kind) {
    case kTokenItem:
    case kUnrecognisedTokenItem:
      // The record is refreshed before the panel is filled, so the panel does not start from older
      // token data.
      if (SlotRecord* record = SlotRegistry::Instance().Find(data->slotId)) record->UpdateTokenInfo();
      ShowInRightPane(tokenInfoPanel);
      tokenInfoPanel->FillTokenInfo(data->slotId, data->kind != kUnrecognisedTokenItem);
      break;
    case kDataManagementItem:
      ShowInRightPane(dataMgrPanel);
      dataMgrPanel->FillObjectTree(data->slotId);
      break;
    case kEmptySlotItem:
      // Created on first use; the destructor therefore tests this pointer.
      if (slotInfoPanel == nullptr) slotInfoPanel = CreateHidden<wxSlotInfoPanel>(splitter);
      ShowInRightPane(slotInfoPanel);
      slotInfoPanel->FillSlotInfo(data->slotId);
      break;
    default: break;
  }
}

void wxSlotTree::OnItemRightClick(wxTreeEvent& event) {
  const wxItemData* data = ItemData(event.GetItem());
  if (data == nullptr || !tokra::HasTokenContextMenu(data->kind)) return;
  if (SlotRegistry::Instance().Find(data->slotId) == nullptr) return;
  PopupMenu(&ContextMenu());  // the toolkit asks for the item states before it shows the menu
}

void wxSlotTree::OnTokenCommand(wxCommandEvent& event) {
  const TokenOperation* operation = tokra::FindTokenOperation(event.GetId());
  if (operation != nullptr && tokenInfoPanel != nullptr) (tokenInfoPanel->*operation->handler)();
}

void wxSlotTree::OnTokenCommandUpdate(wxUpdateUIEvent& event) {
  const TokenOperation* operation = tokra::FindTokenOperation(event.GetId());
  // An id without an entry in the operation table is taken for the login timer item, which that
  // table does not list.
  bool TokenCommandState::*enabled = operation != nullptr ? operation->enabled : &TokenCommandState::setLoginTimer;
  // With nothing selected there is no state to apply, and the event is left unanswered.
  if (const std::optional<TokenCommandState> state = tokra::SelectedTokenCommands(*this))
    event.Enable((*state).*enabled);
}

void wxSlotTree::OnSlotEvent(wxCommandEvent& event) {
  const CK_SLOT_ID slotId = tokra::TakeSlotEventSlot(event);
  SlotRecord* record = slotId != 0 ? SlotRegistry::Instance().Find(slotId) : nullptr;
  if (record == nullptr) return;
  const SlotLabel label = tokra::MakeSlotLabel(record->Snapshot());
  const int image = SlotImage(label.present);
  wxTreeItemId item = FindSlotItem(slotId);
  if (item == rootItem) {
    // A slot hidden so far: it joins at the end until the next rebuild.
    item = AppendItem(rootItem, label.label, image, image);
    Expand(rootItem);
  } else {
    const bool loggedIn = record->IsLoggedIn();
    if (wxItemData* data = ItemData(item)) {
      // The kind is provisional: the block for a present token below raises it to a token kind,
      // and for an empty slot it stays.
      data->Set(slotId, kEmptySlotItem, loggedIn);
    } else {
      SetItemData(item, new wxItemData(slotId, kEmptySlotItem, loggedIn));
    }
    SetItemText(item, label.label);
    SetSlotItemImage(item, image);
  }
  slotsInfoPanel->FillSlotList(hideEmptySlots);

  const bool showsThisSlot = slotId == currentSlot;
  if (label.present) {
    wxItemData* data = ItemData(item);
    // An item appended just above has no payload yet, so one is attached here.
    if (data == nullptr) {
      data = new wxItemData;
      SetItemData(item, data);
    }
    data->kind = label.recognised ? kTokenItem : kUnrecognisedTokenItem;
    data->slotId = slotId;
    if (label.recognised) AddDataManagementItem(slotId, record->IsLoggedIn());
  } else if (!showsThisSlot) {
    // The token has gone, so its "Data management" child goes too, and the item itself if empty
    // slots are hidden. A hidden empty slot appended above is removed again here. The slot on show
    // is left to the rebuild below.
    DeleteChildren(item);
    if (hideEmptySlots == 1) Delete(item);
  }
  if (showsThisSlot) {
    // Any change to the slot whose panel is showing returns the user to the slot list.
    ShowSlotList(hideEmptySlots);
    // Recreates the items from the registry, which also drops a departed token's child, and resets
    // currentSlot to 0.
    Rebuild(hideEmptySlots);
  }
}
