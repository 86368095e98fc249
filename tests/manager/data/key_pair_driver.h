// SPDX-License-Identifier: Apache-2.0
// Driving the key pair and certificate request windows as a user would, on whichever
// module the fixture loaded, and checking a saved request with the openssl command line.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/xrc/xmlres.h>

#include "data/certificate_request_dlg.h"
#include "data/data_mgr_panel.h"
#include "data/export_formats.h"
#include "data/generate_key_pair_dlg.h"
#include "data/object_export.h"
#include "data/object_menu.h"
#include "shell_command.h"
#include "support/dialog_driver.h"
#include "temp_dir.h"
#include "token/module_binding.h"
#include "views/slot_tree.h"

namespace drive {

struct KeyPairRun {
  wxArrayString sizes;          // the sizes the window offered
  bool startedRunning = false;  // OK returned with the worker still at work
  bool stayedOpen = false;      // the window was still open once the work ended
  std::optional<tokra::KeyPairOutcome> outcome;
};

// Generate Key Pair from the selected token item's menu: fills the window when it shows,
// presses OK and waits, bounded, for the generation to end.
inline KeyPairRun GenerateKeyPair(wxSlotTree& tree, int sizeIndex, const std::string& label, const std::string& id) {
  KeyPairRun run;
  WhenShown<wxGenerateKeyPairDlg>("ID_DIALOG_GENKEYPAIR", [&run, sizeIndex, label, id](wxGenerateKeyPairDlg& dialog) {
    run.sizes = dialog.SizeChoice()->GetStrings();
    dialog.SizeChoice()->SetSelection(sizeIndex);
    dialog.LabelField()->SetValue(label);
    dialog.IdField()->SetValue(id);
    Press(dialog, wxID_OK);
    run.startedRunning = dialog.Running();
    for (int i = 0; i < 12000 && dialog.Running(); ++i) wxEventLoopBase::GetActive()->DispatchTimeout(5);
    if (dialog.Outcome()) run.outcome = *dialog.Outcome();
    run.stayedOpen = dialog.IsModal();
  });
  wxCommandEvent generate(wxEVT_MENU, XRCID("ID_MENU_TOKEN_GENERATE_KEY_PAIR"));
  tree.ProcessWindowEvent(generate);
  return run;
}

// Selects the first object item of the class.
inline wxTreeItemId SelectObjectOfClass(wxDataMgrPanel& panel, CK_OBJECT_CLASS objectClass) {
  wxTreeCtrl& objects = *panel.Tree();
  const wxTreeItemId root = objects.GetRootItem();
  wxTreeItemIdValue groupCookie;
  for (wxTreeItemId group = root.IsOk() ? objects.GetFirstChild(root, groupCookie) : wxTreeItemId(); group.IsOk();
       group = objects.GetNextChild(root, groupCookie)) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId item = objects.GetFirstChild(group, cookie); item.IsOk();
         item = objects.GetNextChild(group, cookie)) {
      if (static_cast<wxCertTreeItemData*>(objects.GetItemData(item))->entry->objectClass != objectClass) continue;
      objects.SelectItem(item);
      return item;
    }
  }
  ADD_FAILURE() << "no object of class " << objectClass;
  return {};
}

// Make certificate request on the selected object: keeps the suggested common name,
// adds O=Example Org and C=DE, chooses the scheme (the window's choice) and saves at `path`.
inline void MakeRequest(wxDataMgrPanel& panel, const std::string& path, int scheme) {
  panel.ObjectMenu().SetPathChooser(
      [path](wxWindow*, const wxString&, const wxString&) { return wxString::FromUTF8(path); });
  WhenShown<wxCertificateRequestDlg>("ID_DIALOG_CERTREQUEST", [scheme](wxCertificateRequestDlg& dialog) {
    dialog.Field(1)->SetValue("Example Org");
    dialog.Field(5)->SetValue("DE");
    dialog.SchemeChoice()->SetSelection(scheme);
    Press(dialog, wxID_OK);
  });
  panel.ObjectMenu().Run(tokra::ObjectCommand::kCertificateRequest);
}

inline std::string Openssl(const std::string& arguments) {
  const tokra_test::CommandRun run = tokra_test::RunCommand("openssl " + arguments + " 2>&1");
  EXPECT_EQ(run.status, 0) << arguments << "\n" << run.output;
  return run.output;
}

// The request at `path` verifies, names `commonName`, is signed with `algorithm` (as
// `openssl req -text` names it) and carries the public key of the token object.
inline void CheckRequest(const std::string& path, const std::string& commonName, const char* algorithm,
                         SlotRecord& record, CK_OBJECT_HANDLE publicKey) {
  const std::string file = "'" + path + "'";
  EXPECT_NE(Openssl("req -verify -noout -in " + file).find("verify OK"), std::string::npos);
  EXPECT_NE(Openssl("req -noout -subject -in " + file).find("CN = " + commonName + ", O = Example Org, C = DE"),
            std::string::npos);
  EXPECT_NE(Openssl("req -noout -text -in " + file).find(algorithm), std::string::npos);
  CK_SESSION_HANDLE session = 0;
  ASSERT_EQ(record.GetSession(&session), CKR_OK);
  const ObjectEntry entry{publicKey, CKO_PUBLIC_KEY, {}, {}};
  const tokra::EvpPkeyPtr key = tokra::ReadPublicKey(tokra::ProcessFunctionList(), session, entry);
  ASSERT_TRUE(key);
  EXPECT_EQ(Openssl("req -noout -pubkey -in " + file), tokra::PublicKeyPem(*key).value_or(""));
}

}  // namespace drive
