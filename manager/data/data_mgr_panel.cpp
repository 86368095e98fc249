// SPDX-License-Identifier: Apache-2.0
#include "data_mgr_panel.h"

#include <algorithm>
#include <fstream>

#include <wx/filedlg.h>
#include <wx/imaglist.h>
#include <wx/msgdlg.h>
#include <wx/wupdlock.h>
#include <wx/xrc/xmlres.h>

#include "data/data_images.h"
#include "data/object_groups.h"
#include "data/object_value.h"
#include "data/view_value_dlg.h"
#include "dialogs/message_box.h"
#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"

namespace {

constexpr char kRootText[] = "ROOT";

wxString CertificateGroupText(const certValue& value, bool valueRead) {
  if (!valueRead) return {};
  std::string label;
  MakeCertificateLabel(value, label);  // on failure the text holds what was found
  return wxString::FromUTF8(label.data(), label.size());
}

}  // namespace

wxDataMgrPanel::wxDataMgrPanel(wxWindow* parentWindow) {
  wxXmlResource::Get()->LoadPanel(this, parentWindow, "ID_DIALOG_DATAMGR");
  TranslateWindow(this);
  tree = XRCCTRL(*this, "ID_TREECTRL_DATACONTENT", wxTreeCtrl);
  importButton = XRCCTRL(*this, "ID_BUTTON_IMPORT", wxButton);
  exportButton = XRCCTRL(*this, "ID_BUTTON_EXPORT", wxButton);
  viewButton = XRCCTRL(*this, "ID_BUTTON_VIEW", wxButton);
  deleteButton = XRCCTRL(*this, "ID_BUTTON_DELETE", wxButton);
  for (wxButton* button : {importButton, exportButton, viewButton, deleteButton}) button->Disable();
  loggedIn = false;
  InstallImages();

  tree->Bind(wxEVT_TREE_SEL_CHANGED, &wxDataMgrPanel::OnSelectionChanged, this);
  importButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnImport(); });
  exportButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExport(); });
  viewButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnView(); });
  deleteButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); });
}

void wxDataMgrPanel::InstallImages() {
  wxImageList* images = tree->GetImageList();
  if (images == nullptr) {
    images = new wxImageList(16, 16, true, 4);
    FillDataImages(*images);
    tree->AssignImageList(images);
  } else {
    FillDataImages(*images);
    tree->Refresh();
  }
}

void wxDataMgrPanel::SetImportDialogRunner(ImportDialogRunner runner) {
  runImportDialog = std::move(runner);
  if (!runImportDialog) importButton->Disable();
}

void wxDataMgrPanel::Report(TextId text, wxWindow* parentWindow) {
  ShowMessageBox(GetText(text), GetText(TextId::kAppTitle), wxOK, parentWindow);
}

void wxDataMgrPanel::UpdateLoginState(CK_SLOT_ID slot) {
  SlotRecord* record = SlotRegistry::Instance().Find(slot);
  if (record == nullptr) return;
  loggedIn = record->IsLoggedIn();
  if (loggedIn) {
    importButton->Enable(static_cast<bool>(runImportDialog));
  } else {
    importButton->Disable();
    deleteButton->Disable();
  }
}

const ObjectEntry* wxDataMgrPanel::EntryOf(const wxTreeItemId& item) const {
  if (!item.IsOk()) return nullptr;
  const auto* data = static_cast<const wxCertTreeItemData*>(tree->GetItemData(item));
  return data != nullptr ? data->entry : nullptr;
}

bool wxDataMgrPanel::IsGroup(const wxTreeItemId& item) const {
  return item.IsOk() && item != rootItem && tree->GetItemParent(item) == rootItem;
}

wxTreeItemId wxDataMgrPanel::FindGroup(const std::string& key) const {
  const auto found = groups.find(key);
  return found != groups.end() ? found->second : wxTreeItemId();
}

bool wxDataMgrPanel::FillObjectTree(CK_SLOT_ID slot) {
  SlotRecord* record = SlotRegistry::Instance().Find(slot);
  if (record == nullptr) return false;
  slotId = slot;
  tree->DeleteAllItems();
  rootItem = wxTreeItemId();
  groups.clear();
  if (!slotTreeLink.selectionHasPayload || !slotTreeLink.selectionHasPayload()) return false;
  UpdateLoginState(slot);
  const SlotState state = record->Snapshot();
  if (!state.tokenPresent || !state.tokenInfoValid) return false;

  record->LoadObjects();
  // One copy of the slot's state per fill: groups named after the token share its label.
  SlotState loaded = record->Snapshot();
  objects = std::move(loaded.objects);
  const wxString tokenLabel = tokra::LanguageTextToWx(loaded.label);
  certificateValues.clear();
  // Frozen, the tree lays itself out once at the end instead of at every expansion.
  wxWindowUpdateLocker frozen(tree);
  tree->DeleteAllItems();
  rootItem = tree->AddRoot(kRootText);

  CK_SESSION_HANDLE session = 0;
  record->GetSession(&session);
  for (const ObjectEntry& entry : objects) {
    if (entry.objectClass != CKO_CERTIFICATE) continue;
    // One read serves both the group's label and the duplicate list.
    certValue value;
    const bool valueRead = session != 0 && ReadAttributeValue(session, entry.objectHandle, CKA_VALUE, value);
    AddCertificateGroup(entry, value, valueRead);
    if (valueRead) certificateValues.push_back(std::move(value));
  }
  for (const ObjectEntry& entry : objects) AddObjectItem(entry, tokenLabel);

  wxTreeItemIdValue cookie;
  for (wxTreeItemId group = tree->GetFirstChild(rootItem, cookie); group.IsOk();
       group = tree->GetNextChild(rootItem, cookie)) {
    tree->Expand(group);
  }
  const wxTreeItemId first = tree->GetFirstChild(rootItem, cookie);
  if (first.IsOk()) tree->SelectItem(first);
  exportButton->Disable();
  viewButton->Disable();
  deleteButton->Enable(loggedIn && first.IsOk());
  return true;
}

void wxDataMgrPanel::AddCertificateGroup(const ObjectEntry& entry, const certValue& value, bool valueRead) {
  const std::string key = GroupKey(entry.id);
  if (FindGroup(key).IsOk()) return;
  groups[key] = tree->AppendItem(rootItem, CertificateGroupText(value, valueRead), kCertificateGroupImage,
                                 kCertificateGroupImage, new wxCertTreeItemData(&entry));
}

void wxDataMgrPanel::AddObjectItem(const ObjectEntry& entry, const wxString& tokenLabel) {
  const std::optional<ObjectItemLook> look = ObjectItemLookOf(entry.objectClass);
  if (!look) return;
  const std::string key = GroupKey(entry.id);
  wxTreeItemId group = FindGroup(key);
  if (!group.IsOk()) {
    if (!rootItem.IsOk()) rootItem = tree->AddRoot(kRootText);
    group = tree->AppendItem(rootItem, tokenLabel, kNoDataImage, kNoDataImage, new wxCertTreeItemData(&entry));
    groups[key] = group;
  }
  tree->AppendItem(group, GetText(look->text), look->image, look->image, new wxCertTreeItemData(&entry));
}

void wxDataMgrPanel::OnSelectionChanged(wxTreeEvent&) {
  const wxTreeItemId selected = tree->GetSelection();
  SelectedItem kind = SelectedItem::kNone;
  if (selected.IsOk() && selected != rootItem) kind = IsGroup(selected) ? SelectedItem::kGroup : SelectedItem::kObject;
  const ObjectEntry* entry = EntryOf(selected);
  const SelectionButtons buttons =
      ButtonsForSelection(kind, loggedIn, entry != nullptr ? entry->objectClass : CK_UNAVAILABLE_INFORMATION);
  exportButton->Enable(buttons.exportEnabled);
  viewButton->Enable(buttons.view);
  deleteButton->Enable(buttons.remove);
}

bool wxDataMgrPanel::CheckLoggedIn(const SlotRecord& record) {
  if (record.IsLoggedIn()) return true;
  UpdateLoginState(slotId);
  Report(TextId::kLoginTimedOut, nullptr);
  return false;
}

bool wxDataMgrPanel::CheckTokenReady(const SlotRecord& record) {
  if (!record.TokenPresent()) {
    Report(TextId::kTokenRemoved, nullptr);
    return false;
  }
  return CheckLoggedIn(record);
}

void wxDataMgrPanel::OnImport() {
  SlotRecord* record = SlotRegistry::Instance().Find(slotId);
  if (record == nullptr || tokra::ProcessFunctionList() == nullptr || !CheckTokenReady(*record)) return;
  if (!runImportDialog) return;
  const CK_SLOT_ID slot = slotId;
  if (runImportDialog(slot, this, certificateValues) == 1) FillObjectTree(slot);
  UpdateLoginState(slot);
  if (!record->IsLoggedIn()) {
    if (slotTreeLink.takeFocus) slotTreeLink.takeFocus();
  }
}

void wxDataMgrPanel::OnExport() {
  const wxTreeItemId selected = tree->GetSelection();
  const ObjectEntry* entry = EntryOf(selected);
  if (IsGroup(selected) || entry == nullptr || entry->objectClass != CKO_CERTIFICATE) return;
  wxFileDialog dialog(this, GetText(TextId::kSelectExportPath), wxEmptyString, ".cer", "Cert files (*.cer)|*.cer",
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty()) return;
  ExportSelectedTo(dialog.GetPath());
}

void wxDataMgrPanel::ExportSelectedTo(const wxString& path) {
  const wxTreeItemId selected = tree->GetSelection();
  const ObjectEntry* entry = EntryOf(selected);
  if (IsGroup(selected) || entry == nullptr || entry->objectClass != CKO_CERTIFICATE || path.empty()) return;
  SlotRecord* record = SlotRegistry::Instance().Find(slotId);
  CK_SESSION_HANDLE session = 0;
  if (record == nullptr || record->GetSession(&session) != CKR_OK || session == 0) return;
  certValue value;
  if (!ReadAttributeValue(session, entry->objectHandle, CKA_VALUE, value)) return;
  std::ofstream file(path.fn_str(), std::ios::binary | std::ios::trunc);
  if (!file) {
    Report(TextId::kCreateFileFailed, this);
    return;
  }
  file.write(reinterpret_cast<const char*>(value.data()), static_cast<std::streamsize>(value.size()));
  file.close();
  Report(file ? TextId::kExportCertificateDone : TextId::kCreateFileFailed, this);
}

void wxDataMgrPanel::OnView() {
  const wxTreeItemId selected = tree->GetSelection();
  const ObjectEntry* entry = EntryOf(selected);
  if (IsGroup(selected) || entry == nullptr || entry->objectClass > CKO_PRIVATE_KEY) return;
  wxViewValueDlg dialog(slotId, this, *entry);
  dialog.ShowModal();
}

bool wxDataMgrPanel::DestroyObjectOf(const wxTreeItemId& item, CK_SESSION_HANDLE session,
                                     std::vector<certValue>& destroyed) {
  const ObjectEntry* entry = EntryOf(item);
  if (entry == nullptr) return true;
  certValue value;
  const bool certificate = entry->objectClass == CKO_CERTIFICATE;
  if (certificate) ReadAttributeValue(session, entry->objectHandle, CKA_VALUE, value);
  if (tokra::ProcessFunctionList()->C_DestroyObject(session, entry->objectHandle) != CKR_OK) return false;
  if (certificate) destroyed.push_back(std::move(value));
  return true;
}

void wxDataMgrPanel::ForgetCertificates(const std::vector<certValue>& destroyed) {
  for (const certValue& value : destroyed) {
    const auto found = std::find(certificateValues.begin(), certificateValues.end(), value);
    if (found != certificateValues.end()) certificateValues.erase(found);
  }
}

void wxDataMgrPanel::OnDelete() {
  if (!deleteButton->IsEnabled()) return;
  deleteButton->Disable();
  SlotRecord* record = SlotRegistry::Instance().Find(slotId);
  if (record == nullptr || tokra::ProcessFunctionList() == nullptr || !CheckLoggedIn(*record)) return;
  if (ShowMessageBox(GetText(TextId::kConfirmDelete), GetText(TextId::kAppTitle), wxYES_NO | wxICON_QUESTION, this) !=
      wxYES) {
    deleteButton->Enable();
    return;
  }
  if (!CheckTokenReady(*record)) return;
  const wxTreeItemId selected = tree->GetSelection();
  CK_SESSION_HANDLE session = 0;
  if (!selected.IsOk() || selected == rootItem || record->GetSession(&session) != CKR_OK || session == 0) return;

  std::vector<certValue> destroyed;
  if (IsGroup(selected)) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(selected, cookie); child.IsOk();
         child = tree->GetFirstChild(selected, cookie)) {
      if (!DestroyObjectOf(child, session, destroyed)) {
        // Whatever was destroyed is gone from the token, so its value must not
        // raise a duplicate question on a later import.
        ForgetCertificates(destroyed);
        return;
      }
      tree->Delete(child);
    }
    tree->Delete(selected);
  } else {
    if (!DestroyObjectOf(selected, session, destroyed)) {
      Report(TextId::kDeleteFailed, this);
      return;
    }
    const wxTreeItemId group = tree->GetItemParent(selected);
    tree->Delete(tree->GetChildrenCount(group, true) == 1 ? group : selected);
  }

  wxTreeItemIdValue cookie;
  const wxTreeItemId first = tree->GetFirstChild(rootItem, cookie);
  if (first.IsOk()) tree->SelectItem(first);
  record->UpdateTokenInfo();
  ForgetCertificates(destroyed);
  Report(TextId::kDeleteDone, this);
  if (slotTreeLink.takeFocus) slotTreeLink.takeFocus();
}
