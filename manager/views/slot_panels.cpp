// SPDX-License-Identifier: Apache-2.0
#include "slot_panels.h"

#include <wx/xrc/xmlres.h>

#include "multilang/multilang.h"
#include "token/slot_registry.h"
#include "views/list_rows.h"

// Implements the slot list and the single-slot panel, both filled from registry snapshots. The
// list control holds its rows as strings and hands them out when the toolkit asks for a cell,
// while the single-slot panel inserts real items through ReplaceRows. Both constructors load the
// layout first, since the control lookup and the column setup depend on it.
wxIMPLEMENT_DYNAMIC_CLASS(wxSlotRowsList, wxListCtrl);

void wxSlotRowsList::SetRows(std::vector<Row> rows) {
  rows_ = std::move(rows);
  // The rows are stored before the count is announced, so a text request finds the new data. The
  // refresh repaints even if the count stayed the same.
  SetItemCount(static_cast<long>(rows_.size()));
  Refresh();
}

wxString wxSlotRowsList::OnGetItemText(long item, long column) const {
  // A cell outside the stored rows or the three columns of Row reads as empty text.
  if (item < 0 || static_cast<std::size_t>(item) >= rows_.size() || column < 0 || column >= 3) return {};
  return rows_[static_cast<std::size_t>(item)][static_cast<std::size_t>(column)];
}

wxSlotsInfoPanel::wxSlotsInfoPanel(wxWindow* parent, int hideEmptySlots) {
  wxXmlResource::Get()->LoadPanel(this, parent, "ID_DIALOG_SLOTSINFO");
  TranslateWindow(this);
  list_ = FindControl<wxSlotRowsList>(this, "ID_LISTCTRL_SLOTSINFO");
  list_->InsertColumn(0, GetText(TextId::kDescription), wxLIST_FORMAT_CENTRE, 150);
  list_->InsertColumn(1, GetText(TextId::kCardStatus), wxLIST_FORMAT_LEFT, 200);
  list_->InsertColumn(2, GetText(TextId::kManufacturer), wxLIST_FORMAT_LEFT, 200);
  FillSlotList(hideEmptySlots);
}

void wxSlotsInfoPanel::FillSlotList(int hideEmptySlots) {
  std::vector<wxSlotRowsList::Row> rows;
  for (const auto& [slotId, record] : SlotRegistry::Instance().slots()) {
    const SlotState state = record->Snapshot();
    // Any nonzero value leaves out slots without a token.
    if (!state.tokenPresent && hideEmptySlots != 0) continue;
    rows.push_back(
        {ToDisplayText(state.slotDescription), SlotStatusText(state), ToDisplayText(state.slotManufacturer)});
  }
  list_->SetRows(std::move(rows));
}

wxSlotInfoPanel::wxSlotInfoPanel(wxWindow* parent) {
  wxXmlResource::Get()->LoadPanel(this, parent, "ID_DIALOG_SLOTINFO");
  TranslateWindow(this);
  list_ = FindControl<wxListCtrl>(this, "ID_LISTCTRL_SLOTINFO");
  AddFieldValueColumns(list_, 150, 500);
}

bool wxSlotInfoPanel::FillSlotInfo(CK_SLOT_ID slotId) {
  slotId_ = slotId;
  const SlotRecord* record = SlotRegistry::Instance().Find(slotId);
  // For an unregistered slot the list keeps its earlier rows.
  if (record == nullptr) return false;
  ReplaceRows(list_, SlotInfoRows(record->Snapshot()));
  return true;
}
