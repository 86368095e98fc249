// The two read-only slot panels of the right pane: the list of all slots and the
// information of one slot.
#pragma once

#include <wx/listctrl.h>
#include <wx/panel.h>

#include <p11-kit/pkcs11.h>

class wxSlotsInfoPanel : public wxPanel {
 public:
  wxSlotsInfoPanel(wxWindow* parent, int hideEmptySlots);
  void FillSlotList(int hideEmptySlots);
  wxListCtrl* List() const { return list_; }

 private:
  wxListCtrl* list_ = nullptr;
};

class wxSlotInfoPanel : public wxPanel {
 public:
  explicit wxSlotInfoPanel(wxWindow* parent);
  bool FillSlotInfo(CK_SLOT_ID slotId);
  wxListCtrl* List() const { return list_; }

 private:
  wxListCtrl* list_ = nullptr;
  CK_SLOT_ID slotId_ = 0;
};
