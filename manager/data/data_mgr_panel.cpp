#include "data_mgr_panel.h"

wxDataMgrPanel::wxDataMgrPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY) {}

bool wxDataMgrPanel::FillObjectTree(CK_SLOT_ID slotId) {
  slotId_ = slotId;
  return true;
}

void wxDataMgrPanel::UpdateLoginState(CK_SLOT_ID) {}
