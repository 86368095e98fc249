#include "slot_tree.h"

#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "app/menu_rules.h"
#include "data/data_mgr_panel.h"
#include "import/import_cert_dlg.h"
#include "multilang/multilang.h"
#include "token/slot_event.h"
#include "token/slot_registry.h"
#include "views/info_rows.h"
#include "views/slot_panels.h"
#include "views/token_info_panel.h"
#include "views/tree_images.h"

namespace {

int SlotImage(bool present) { return present ? kTokenReaderImage : kEmptyReaderImage; }

int SlotItemKind(const SlotLabel& label) {
  if (label.recognised) return kTokenItem;
  return label.present ? kUnrecognisedTokenItem : kEmptySlotItem;
}

template <class Panel, class... Args>
Panel* CreateHidden(Args&&... args) {
  auto* panel = new Panel(std::forward<Args>(args)...);
  panel->Hide();
  return panel;
}

}  // namespace

wxSlotTree::wxSlotTree(wxSplitterWindow* parent, wxWindowID id, int hide)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxTR_HAS_BUTTONS | wxTR_NO_LINES),
      splitter(parent) {
  slotsInfoPanel = CreateHidden<wxSlotsInfoPanel>(splitter, hide);
  tokenInfoPanel = CreateHidden<wxTokenInfoPanel>(splitter);
  slotInfoPanel = CreateHidden<wxSlotInfoPanel>(splitter);
  dataMgrPanel = CreateHidden<wxDataMgrPanel>(splitter);
  dataMgrPanel->SetImportDialogRunner(&RunImportCertDialog);
  if (GetImageList() == nullptr) AssignImageList(CreateTreeImages());
  Rebuild(hide);
  hideEmptySlots = hide;
  BuildContextMenu();

  Bind(wxEVT_TREE_SEL_CHANGED, &wxSlotTree::OnSelectionChanged, this, id);
  Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, &wxSlotTree::OnItemRightClick, this, id);
  Bind(SlotEvent, &wxSlotTree::OnSlotEvent, this);
  for (const auto& [name, operation] : kTokenOperations) {
    Bind(wxEVT_MENU, [this, operation](wxCommandEvent&) { (tokenInfoPanel->*operation)(); }, XRCID(name));
  }
}

wxSlotTree::~wxSlotTree() {
  dataMgrPanel->Destroy();
  slotsInfoPanel->Destroy();
  slotInfoPanel->Destroy();
  tokenInfoPanel->Destroy();
  delete contextMenu;
}

void wxSlotTree::BuildContextMenu() {
  contextMenu = new wxMenu;
  AppendTokenOperationItems(*contextMenu);
}

wxItemData* wxSlotTree::ItemData(const wxTreeItemId& item) const {
  return item.IsOk() ? static_cast<wxItemData*>(GetItemData(item)) : nullptr;
}

void wxSlotTree::SetSlotItemImage(const wxTreeItemId& item, int image) {
  SetItemImage(item, image, wxTreeItemIcon_Normal);
  SetItemImage(item, image, wxTreeItemIcon_Selected);
}

void wxSlotTree::Rebuild(int hide) {
  hideEmptySlots = hide;
  DeleteAllItems();
  rootItem = AddRoot(GetText(TextId::kSlotListItem), kEmptyReaderImage, kEmptyReaderImage);
  for (const auto& [slotId, record] : SlotRegistry::Instance().slots()) {
    const SlotLabel label = MakeSlotLabel(record->Snapshot());
    if (hide == 1 && !label.present) continue;
    const bool loggedIn = record->IsLoggedIn();
    const int image = SlotImage(label.present);
    const wxTreeItemId item = AppendItem(rootItem, label.label, image, image,
                                         new wxItemData(slotId, SlotItemKind(label), loggedIn));
    if (label.recognised) {
      AppendItem(item, GetText(TextId::kDataManagementItem), kDocumentImage, kDocumentImage,
                 new wxItemData(slotId, kDataManagementItem, loggedIn));
    }
  }
  Expand(rootItem);
  wxSlotTree* none = nullptr;
  instance.compare_exchange_strong(none, this);
  SetFocus();
}

void wxSlotTree::ShowInRightPane(wxWindow* panel) {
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
  return rootItem;
}

void wxSlotTree::AddDataManagementItem(CK_SLOT_ID slotId, bool loggedIn) {
  const wxTreeItemId item = FindSlotItem(slotId);
  wxTreeItemIdValue cookie;
  wxTreeItemId child = GetFirstChild(item, cookie);
  if (!child.IsOk()) {
    child = AppendItem(item, GetText(TextId::kDataManagementItem), kDocumentImage, kDocumentImage);
  }
  wxItemData* data = ItemData(child);
  if (data == nullptr) {
    data = new wxItemData;
    SetItemData(child, data);
  }
  *data = wxItemData(slotId, kDataManagementItem, loggedIn);
}

void wxSlotTree::OnSelectionChanged(wxTreeEvent&) {
  if (wxIsBusy()) return;  // a previous selection is still being processed
  wxBusyCursor busy;
  wxSlotTree* none = nullptr;
  instance.compare_exchange_strong(none, this);
  currentSlot = 0;
  const wxTreeItemId selected = GetSelection();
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
      if (SlotRecord* record = SlotRegistry::Instance().Find(data->slotId)) record->UpdateTokenInfo();
      ShowInRightPane(tokenInfoPanel);
      tokenInfoPanel->FillTokenInfo(data->slotId, data->kind != kUnrecognisedTokenItem);
      break;
    case kDataManagementItem:
      ShowInRightPane(dataMgrPanel);
      dataMgrPanel->FillObjectTree(data->slotId);
      break;
    case kEmptySlotItem:
      ShowInRightPane(slotInfoPanel);
      slotInfoPanel->FillSlotInfo(data->slotId);
      break;
    default:
      break;
  }
}

void wxSlotTree::OnItemRightClick(wxTreeEvent& event) {
  const wxItemData* data = ItemData(event.GetItem());
  if (data == nullptr) return;
  SlotRecord* record = SlotRegistry::Instance().Find(data->slotId);
  if (record == nullptr || !HasTokenContextMenu(data->kind)) return;
  const TokenCommandState state = TokenCommandsFor(data->kind, true, record->IsLoggedIn());
  contextMenu->Enable(XRCID("ID_MENUITEM_SET_LOGIN_TIMER"), state.setLoginTimer);
  contextMenu->Enable(XRCID("ID_MENUITEM_LOGIN"), state.login);
  contextMenu->Enable(XRCID("ID_MENUITEM_CHANGEUPIN"), state.changeUserPin);
  contextMenu->Enable(XRCID("ID_MENUITEM_CHANGETN"), state.changeTokenName);
  contextMenu->Enable(XRCID("ID_MENUITEM_CHANGESOPIN"), state.changeSoPin);
  contextMenu->Enable(XRCID("ID_MENUITEM_UNLOCK"), state.unlockToken);
  contextMenu->Enable(XRCID("ID_MENUITEM_INITTOKEN"), state.initToken);
  PopupMenu(contextMenu);
}

void wxSlotTree::OnSlotEvent(wxCommandEvent& event) {
  const CK_SLOT_ID slotId = TakeSlotEventSlot(event);
  SlotRecord* record = slotId != 0 ? SlotRegistry::Instance().Find(slotId) : nullptr;
  if (record == nullptr) return;
  const SlotLabel label = MakeSlotLabel(record->Snapshot());
  const int image = SlotImage(label.present);
  wxTreeItemId item = FindSlotItem(slotId);
  if (item == rootItem) {
    // A slot hidden so far: it joins at the end until the next rebuild.
    item = AppendItem(rootItem, label.label, image, image);
    Expand(rootItem);
  } else {
    wxItemData* data = ItemData(item);
    const wxItemData reset(slotId, kEmptySlotItem, record->IsLoggedIn());
    if (data == nullptr) {
      SetItemData(item, new wxItemData(reset));
    } else {
      *data = reset;
    }
    SetItemText(item, label.label);
    SetSlotItemImage(item, image);
  }
  slotsInfoPanel->FillSlotList(hideEmptySlots);

  const bool showsThisSlot = slotId == currentSlot;
  if (label.present) {
    wxItemData* data = ItemData(item);
    if (data == nullptr) {
      data = new wxItemData;
      SetItemData(item, data);
    }
    data->kind = label.recognised ? kTokenItem : kUnrecognisedTokenItem;
    data->slotId = slotId;
    if (label.recognised) AddDataManagementItem(slotId, record->IsLoggedIn());
  } else if (!showsThisSlot) {
    DeleteChildren(item);
    if (hideEmptySlots == 1) Delete(item);
  }
  if (showsThisSlot) {
    // Any change to the slot whose panel is showing returns the user to the slot list.
    ShowSlotList(hideEmptySlots);
    Rebuild(hideEmptySlots);
    currentSlot = 0;
  }
}
