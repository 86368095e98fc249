// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include "resources/embedded_resources.h"
#include "support/gui_app.h"

namespace {

// Checks that the embedded layout units come in a fixed order and that each panel and dialog can
// be created from them by the name of its root element. The fifteen units correspond to the four
// panels and eleven dialogs loaded below, so a new layout has to be added to the unit list and to
// one of the two loops.
TEST(EmbeddedLayouts, UnitsAreRegisteredInOrderAndLoadByRootName) {
  gui::EnsureToolkit();
  std::vector<std::string> units;
  for (const EmbeddedUnit& unit : tokra::EmbeddedUnits()) units.push_back(unit.name);
  EXPECT_EQ(units, (std::vector<std::string>{"dlg_Login", "dlg_ChangeUserPin", "dlg_ChangeSOPin", "dlg_ChangeTokenName",
                                             "dlg_UnlockToken", "dlg_InitToken", "panel_DataMgr", "panel_TokenInfo",
                                             "panel_SlotsInfo", "panel_SlotInfo", "dlg_ImportCert", "dlg_ViewValue",
                                             "dlg_About", "dlg_SetLoginTimer", "dlg_SelectLanguage"}));
  wxFrame parent(nullptr, wxID_ANY, "layouts");
  for (const char* panel : {"ID_DIALOG_DATAMGR", "ID_DIALOG_TOKENINFO", "ID_DIALOG_SLOTSINFO", "ID_DIALOG_SLOTINFO"}) {
    // The loaded panels are children of the frame and are destroyed with it at the end of the
    // test.
    EXPECT_NE(wxXmlResource::Get()->LoadPanel(&parent, panel), nullptr) << panel;
  }
  for (const char* dialog :
       {"ID_DIALOG_LOGIN", "ID_DIALOG_CHANGEUSERPIN", "ID_DIALOG_CHANGESOPIN", "ID_DIALOG_CHANGETOKENNAME",
        "ID_DIALOG_UNLOCKTOKEN", "ID_DIALOG_INITTOKEN", "ID_DIALOG_IMPORTCERT", "ID_DIALOG_VIEWVALUE",
        "ID_DIALOG_ABOUT", "ID_DIALOG_SETLOGINTIMER", "ID_DIALOG_SELECT_LANGUAGE"}) {
    wxDialog* loaded = wxXmlResource::Get()->LoadDialog(&parent, dialog);
    EXPECT_NE(loaded, nullptr) << dialog;
    // Deleted at once, so that the dialogs do not pile up under the frame; after a failed load
    // this deletes null, which does nothing.
    delete loaded;
  }
}

}  // namespace
