// SPDX-License-Identifier: Apache-2.0
// The two read-only slot panels of the right pane: the list of all slots and the
// information of one slot.
#pragma once

#include <array>
#include <vector>

#include <wx/listctrl.h>
#include <wx/panel.h>

#include <p11-kit/pkcs11.h>

// The slot list's control: its rows are kept as texts and drawn on demand, so only the
// rows on screen are ever laid out and a long list costs little to fill.
class wxSlotRowsList : public wxListCtrl {
 public:
  using Row = std::array<wxString, 3>;
  void SetRows(std::vector<Row> rows);

 protected:
  wxString OnGetItemText(long item, long column) const override;

 private:
  std::vector<Row> rows_;
  wxDECLARE_DYNAMIC_CLASS(wxSlotRowsList);
};

class wxSlotsInfoPanel : public wxPanel {
 public:
  wxSlotsInfoPanel(wxWindow* parent, int hideEmptySlots);
  void FillSlotList(int hideEmptySlots);
  wxListCtrl* List() const { return list_; }

 private:
  wxSlotRowsList* list_ = nullptr;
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
