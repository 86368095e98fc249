// SPDX-License-Identifier: Apache-2.0
// The data management panel over the project's own module: a PKCS#12 file
// imported, its objects shown, the certificate exported and the group
// deleted, all on the virtual token's card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/certificate_label.h"
#include "support/cert_files.h"
#include "support/data_panel_driver.h"
#include "support/own_module.h"
#include "support/temp_dir.h"
#include "token/module_binding.h"

namespace {

using ownmodule::kAliceSlot;

class OwnModuleData : public OwnModuleWindow {
 protected:
  void SetUp() override {
    OwnModuleWindow::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow();
    ASSERT_EQ(LoginUser(kAliceSlot), CKR_OK);
    SelectDataManagement(kAliceSlot);
  }

  wxDataMgrPanel& Panel() { return *Tree().dataMgrPanel; }
  void SelectObject(const wxTreeItemId& item) {
    Panel().Tree()->SelectItem(item);
    gui::Pump();
  }
  wxTreeItemId FirstGroup() {
    wxTreeItemIdValue cookie;
    return Panel().Tree()->GetFirstChild(Panel().Tree()->GetRootItem(), cookie);
  }
  wxTreeItemId ItemOfFirstGroup(size_t index) {
    wxTreeItemIdValue cookie;
    wxTreeItemId item = Panel().Tree()->GetFirstChild(FirstGroup(), cookie);
    for (size_t i = 0; i < index && item.IsOk(); ++i) item = Panel().Tree()->GetNextChild(FirstGroup(), cookie);
    return item;
  }
  CK_ULONG FreePublicMemory() {
    Record(kAliceSlot).UpdateTokenInfo();
    return Record(kAliceSlot).Snapshot().freePublicMemory;
  }
  // The objects the module shows the slot's session.
  size_t ObjectsOnTheToken() {
    CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (Record(kAliceSlot).GetSession(&session) != CKR_OK) return 0;
    if (p11->C_FindObjectsInit(session, nullptr, 0) != CKR_OK) return 0;
    CK_OBJECT_HANDLE found[16];
    CK_ULONG count = 0;
    p11->C_FindObjects(session, found, 16, &count);
    p11->C_FindObjectsFinal(session);
    return count;
  }
};

TEST_F(OwnModuleData, AnImportedKeyPairIsShownExportedAndDeleted) {
  ASSERT_TRUE(drive::TreeLines(Panel()).empty());
  const CK_ULONG freeBefore = FreePublicMemory();
  const drive::ImportRun run = drive::ClickImport(Panel(), certfiles::Path("alice.p12"), "secret");
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.stayedOpen);
  EXPECT_TRUE(gui::TakeMessages().empty());
  std::string label;
  ASSERT_EQ(MakeCertificateLabel(certfiles::CertificateDer("alice"), label), 0);
  EXPECT_EQ(drive::TreeLines(Panel()), (std::vector<std::string>{label, "  PrivateKey", "  Certificate", "  PublicKey"}));
  EXPECT_EQ(Panel().CertificateValues(), std::vector<certValue>{certfiles::CertificateDer("alice")});
  EXPECT_EQ(ObjectsOnTheToken(), 3u);
  EXPECT_LT(FreePublicMemory(), freeBefore);

  SelectObject(ItemOfFirstGroup(1));
  ASSERT_TRUE(Panel().ExportButton()->IsEnabled());
  TempDir folder;
  {
    drive::MessageAnswers answers(wxOK);
    Panel().ExportSelectedTo(folder.File("alice.cer"));
    EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Export certificate successfully!"}));
  }
  const certValue der = certfiles::CertificateDer("alice");
  EXPECT_EQ(folder.Read("alice.cer"), std::string(der.begin(), der.end()));

  SelectObject(FirstGroup());
  drive::MessageAnswers answers(wxYES);
  Panel().OnDelete();
  EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Are you sure to delete it?", "Delete data successfully!"}));
  EXPECT_TRUE(drive::TreeLines(Panel()).empty());
  EXPECT_TRUE(Panel().CertificateValues().empty());
  EXPECT_EQ(ObjectsOnTheToken(), 0u);
  EXPECT_EQ(FreePublicMemory(), freeBefore);
}

}  // namespace
