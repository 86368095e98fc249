// SPDX-License-Identifier: Apache-2.0
// The left pane: the root "Slot list", one item per registered slot and a "Data
// management" child under each recognised token. The tree owns the four panels of
// the right pane and shows the one that belongs to the selected item.
#pragma once

#include <atomic>

#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/treectrl.h>

#include <p11-kit/pkcs11.h>

#include "views/item_data.h"

class wxTokenInfoPanel;
class wxDataMgrPanel;
class wxSlotInfoPanel;
class wxSlotsInfoPanel;

inline constexpr int kSlotTreeWindowId = 1500;

class wxSlotTree : public wxTreeCtrl {
 public:
  // The one tree of the process, set on its first rebuild or selection. Read by the
  // module's event callback, which may run on any thread.
  static inline std::atomic<wxSlotTree*> instance{nullptr};

  wxSlotTree(wxSplitterWindow* splitter, wxWindowID id, int hideEmptySlots);
  ~wxSlotTree() override;

  void Rebuild(int hideEmptySlots);
  void ShowSlotList(int hideEmptySlots);
  wxTreeItemId FindSlotItem(CK_SLOT_ID slotId) const;
  void AddDataManagementItem(CK_SLOT_ID slotId, bool loggedIn);
  wxItemData* ItemData(const wxTreeItemId& item) const;
  // The token item's context menu, built on first use.
  wxMenu& ContextMenu();

  // The panels of the right pane and what the tree shows.
  wxTokenInfoPanel* TokenInfoPanel() const { return tokenInfoPanel; }
  wxDataMgrPanel* DataMgrPanel() const { return dataMgrPanel; }
  wxSlotInfoPanel* SlotInfoPanel() const { return slotInfoPanel; }
  wxSlotsInfoPanel* SlotsInfoPanel() const { return slotsInfoPanel; }
  const wxTreeItemId& RootItem() const { return rootItem; }
  CK_SLOT_ID CurrentSlot() const { return currentSlot; }

  // The token commands of the Operation menu and the context menu (bound by RouteTokenCommands).
  void OnTokenCommand(wxCommandEvent& event);
  void OnTokenCommandUpdate(wxUpdateUIEvent& event);

 private:
  // NOLINTBEGIN(readability-identifier-naming): the members the design names
  wxTokenInfoPanel* tokenInfoPanel = nullptr;
  wxDataMgrPanel* dataMgrPanel = nullptr;
  wxSlotInfoPanel* slotInfoPanel = nullptr;
  wxSlotsInfoPanel* slotsInfoPanel = nullptr;
  wxTreeItemId rootItem;
  CK_SLOT_ID currentSlot = 0;
  wxSplitterWindow* splitter;
  int hideEmptySlots = 0;
  wxMenu* contextMenu = nullptr;
  // NOLINTEND(readability-identifier-naming)

  void ShowInRightPane(wxWindow* panel);
  void OnSelectionChanged(wxTreeEvent& event);
  void OnItemRightClick(wxTreeEvent& event);
  void OnSlotEvent(wxCommandEvent& event);
  void SetSlotItemImage(const wxTreeItemId& item, int image);
};
