#include "slot_panels.h"

#include <wx/xrc/xmlres.h>

#include "multilang/multilang.h"
#include "token/slot_registry.h"
#include "views/list_rows.h"

wxSlotsInfoPanel::wxSlotsInfoPanel(wxWindow* parent, int hideEmptySlots) {
  wxXmlResource::Get()->LoadPanel(this, parent, "ID_DIALOG_SLOTSINFO");
  TranslateWindow(this);
  list_ = FindControl<wxListCtrl>(this, "ID_LISTCTRL_SLOTSINFO");
  list_->InsertColumn(0, GetText(TextId::kDescription), wxLIST_FORMAT_CENTRE, 150);
  list_->InsertColumn(1, GetText(TextId::kCardStatus), wxLIST_FORMAT_LEFT, 200);
  list_->InsertColumn(2, GetText(TextId::kManufacturer), wxLIST_FORMAT_LEFT, 200);
  FillSlotList(hideEmptySlots);
}

void wxSlotsInfoPanel::FillSlotList(int hideEmptySlots) {
  list_->DeleteAllItems();
  for (const auto& [slotId, record] : SlotRegistry::Instance().slots()) {
    const SlotState state = record->Snapshot();
    if (!state.tokenPresent && hideEmptySlots != 0) continue;
    const long row = list_->InsertItem(list_->GetItemCount(), ToDisplayText(state.slotDescription));
    list_->SetItem(row, 1, SlotStatusText(state));
    list_->SetItem(row, 2, ToDisplayText(state.slotManufacturer));
  }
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
  if (record == nullptr) return false;
  ReplaceRows(list_, SlotInfoRows(record->Snapshot()));
  return true;
}
