// The data management panel of a token. For now an empty panel: the object tree and
// its commands come with the data management feature.
#pragma once

#include <wx/panel.h>

#include <p11-kit/pkcs11.h>

class wxDataMgrPanel : public wxPanel {
 public:
  explicit wxDataMgrPanel(wxWindow* parent);
  bool FillObjectTree(CK_SLOT_ID slotId);
  void UpdateLoginState(CK_SLOT_ID slotId);

 private:
  CK_SLOT_ID slotId_ = 0;
};
