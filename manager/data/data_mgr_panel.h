// SPDX-License-Identifier: Apache-2.0
// The data management panel of a token: its objects as a tree grouped by object ID,
// with Import, Export, View and Delete, and the DER values of the token's certificates
// against which imports detect duplicates.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/treectrl.h>

#include <p11-kit/pkcs11.h>

#include "import/certificate_label.h"
#include "multilang/text_table.h"
#include "token/object_entry.h"

class SlotRecord;
class wxObjectMenu;

// The payload of every item below the hidden root: the object the item stands for (a
// group item points to the object that founded the group). Not owned.
class wxCertTreeItemData : public wxTreeItemData {
 public:
  explicit wxCertTreeItemData(const ObjectEntry* objectEntry) : entry(objectEntry) {}
  const ObjectEntry* entry;
};

// Opens the import dialog for a slot modally and returns its result (1: imported).
using ImportDialogRunner =
    std::function<int(CK_SLOT_ID slotId, wxWindow* parent, const std::vector<certValue>& certificates)>;

// What the panel asks of the slot tree that shows it. The tree hands it in, so the panel
// never reaches up to the tree's class.
struct SlotTreeLink {
  std::function<bool()> selectionHasPayload;  // the tree's selected item carries a payload
  std::function<void()> takeFocus;
};

class wxDataMgrPanel : public wxPanel {
 public:
  explicit wxDataMgrPanel(wxWindow* parent);
  ~wxDataMgrPanel() override;

  bool FillObjectTree(CK_SLOT_ID slotId);
  void UpdateLoginState(CK_SLOT_ID slotId);

  // The import dialog; until one is set, Import stays disabled.
  void SetImportDialogRunner(ImportDialogRunner runner);
  void SetSlotTreeLink(SlotTreeLink link) { slotTreeLink_ = std::move(link); }

  // The button handlers.
  void OnImport();
  void OnExport();
  void OnView();
  void OnDelete();
  // Export of the selected certificate to `path`, once a path was chosen: PEM when the
  // name ends in ".pem", DER otherwise.
  void ExportSelectedTo(const wxString& path);

  wxTreeCtrl* Tree() const { return tree_; }
  const std::vector<certValue>& CertificateValues() const { return certificateValues_; }
  wxButton* ImportButton() const { return importButton_; }
  wxButton* ExportButton() const { return exportButton_; }
  wxButton* ViewButton() const { return viewButton_; }
  wxButton* DeleteButton() const { return deleteButton_; }
  // The selected object; null for groups and without a selection.
  const ObjectEntry* SelectedEntry() const;
  const std::vector<ObjectEntry>& Objects() const { return objects_; }
  CK_SLOT_ID SlotId() const { return slotId_; }
  bool LoggedIn() const { return loggedIn_; }
  wxObjectMenu& ObjectMenu() { return *objectMenu_; }

 private:
  void OnSelectionChanged(wxTreeEvent& event);
  void InstallImages();
  const ObjectEntry* EntryOf(const wxTreeItemId& item) const;
  bool IsGroup(const wxTreeItemId& item) const;
  wxTreeItemId FindGroup(const std::string& key) const;
  void AddCertificateGroup(const ObjectEntry& entry, const certValue& value, bool valueRead);
  // A new group is named with `tokenLabel` unless a certificate named it already.
  void AddObjectItem(const ObjectEntry& entry, const wxString& tokenLabel);
  // Destroys the item's object, noting a certificate's value in `destroyed`.
  bool DestroyObjectOf(const wxTreeItemId& item, CK_SESSION_HANDLE session, std::vector<certValue>& destroyed);
  void ForgetCertificates(const std::vector<certValue>& destroyed);
  void Report(TextId text, wxWindow* parent);
  // False after reporting a removed token or an ended login (re-reading the login state).
  bool CheckLoggedIn(const SlotRecord& record);
  bool CheckTokenReady(const SlotRecord& record);

  CK_SLOT_ID slotId_ = 0;
  wxTreeCtrl* tree_ = nullptr;
  std::vector<certValue> certificateValues_;
  // The slot's object list as read at the last fill; the tree's payloads point into it.
  std::vector<ObjectEntry> objects_;
  std::unordered_map<std::string, wxTreeItemId> groups_;  // by group key, while a fill runs
  wxTreeItemId rootItem_;
  wxButton* importButton_ = nullptr;
  wxButton* exportButton_ = nullptr;
  wxButton* viewButton_ = nullptr;
  wxButton* deleteButton_ = nullptr;
  bool loggedIn_ = false;
  ImportDialogRunner runImportDialog_;
  SlotTreeLink slotTreeLink_;
  std::unique_ptr<wxObjectMenu> objectMenu_;
};
