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
#include "data/export_formats.h"
#include "data/object_groups.h"
#include "data/object_menu.h"
#include "data/view_value_dlg.h"
#include "dialogs/message_box.h"
#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/object_operations.h"
#include "token/slot_registry.h"

namespace {

// Shows a token's objects in a two-level tree, with groups by object ID below a root and the
// objects below their group, and runs import, export, view and delete on the selection.
// FillObjectTree copies the slot's objects into objects_ and builds the tree from them; the item
// payloads are bare pointers into that vector, so it may be replaced only while the tree is empty.
// Import refills everything, whereas delete edits the tree in place and leaves objects_ alone.
// Button states come from the login state and the selection.
constexpr char kRootText[] = "ROOT";

wxString CertificateGroupText(const certValue& value, bool valueRead) {
  // A certificate that could not be read still gets its group, with an empty caption.
  if (!valueRead) return {};
  std::string label;
  MakeCertificateLabel(value, label);  // on failure the text holds what was found
  return wxString::FromUTF8(label.data(), label.size());
}

}  // namespace

wxDataMgrPanel::wxDataMgrPanel(wxWindow* parentWindow) {
  // Creates the panel and its children from the resource, so it has to run before the control
  // lookups below.
  wxXmlResource::Get()->LoadPanel(this, parentWindow, "ID_DIALOG_DATAMGR");
  TranslateWindow(this);
  tree_ = XRCCTRL(*this, "ID_TREECTRL_DATACONTENT", wxTreeCtrl);
  importButton_ = XRCCTRL(*this, "ID_BUTTON_IMPORT", wxButton);
  exportButton_ = XRCCTRL(*this, "ID_BUTTON_EXPORT", wxButton);
  viewButton_ = XRCCTRL(*this, "ID_BUTTON_VIEW", wxButton);
  deleteButton_ = XRCCTRL(*this, "ID_BUTTON_DELETE", wxButton);
  for (wxButton* button : {importButton_, exportButton_, viewButton_, deleteButton_}) button->Disable();
  loggedIn_ = false;
  InstallImages();

  tree_->Bind(wxEVT_TREE_SEL_CHANGED, &wxDataMgrPanel::OnSelectionChanged, this);
  importButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnImport(); });
  exportButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExport(); });
  viewButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnView(); });
  deleteButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); });
  objectMenu_ = std::make_unique<wxObjectMenu>(*this);
  tree_->Bind(wxEVT_TREE_ITEM_MENU, [this](wxTreeEvent& event) {
    // The root has no payload, so this turns away the root as well as the groups.
    if (EntryOf(event.GetItem()) == nullptr || IsGroup(event.GetItem())) return;
    // The menu is built for the selection, so the clicked item has to be selected first.
    tree_->SelectItem(event.GetItem());
    PopupMenu(&objectMenu_->MenuForSelection());
  });
  tree_->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent& event) {
    const ObjectEntry* entry = EntryOf(event.GetItem());
    if (entry == nullptr || IsGroup(event.GetItem()) || entry->objectClass != CKO_CERTIFICATE) {
      // Skipping leaves the tree its default reaction to activation, such as opening or closing a
      // group.
      event.Skip();
      return;
    }
    tree_->SelectItem(event.GetItem());
    objectMenu_->Run(tokra::ObjectCommand::kDetails);
  });
}

// Defined here because the header only forward-declares wxObjectMenu, and the unique_ptr needs the
// full type to destroy it.
wxDataMgrPanel::~wxDataMgrPanel() = default;

const ObjectEntry* wxDataMgrPanel::SelectedEntry() const {
  const wxTreeItemId selected = tree_->GetSelection();
  return IsGroup(selected) ? nullptr : EntryOf(selected);
}

void wxDataMgrPanel::InstallImages() {
  wxImageList* images = tree_->GetImageList();
  if (images == nullptr) {
    images = new wxImageList(16, 16, true, 4);
    tokra::FillDataImages(*images);
    // AssignImageList hands the list to the tree, which deletes it; SetImageList would leave that
    // to the panel.
    tree_->AssignImageList(images);
  } else {
    tokra::FillDataImages(*images);
    tree_->Refresh();
  }
}

void wxDataMgrPanel::SetImportDialogRunner(ImportDialogRunner runner) {
  runImportDialog_ = std::move(runner);
  // Clearing the runner disables Import at once, but setting one does not enable it: that waits
  // for the next UpdateLoginState.
  if (!runImportDialog_) importButton_->Disable();
}

void wxDataMgrPanel::Report(TextId text, wxWindow* parentWindow) {
  tokra::ShowMessageBox(GetText(text), GetText(TextId::kAppTitle), wxOK, parentWindow);
}

void wxDataMgrPanel::UpdateLoginState(CK_SLOT_ID slot) {
  SlotRecord* record = SlotRegistry::Instance().Find(slot);
  if (record == nullptr) return;
  loggedIn_ = record->IsLoggedIn();
  // Login enables only Import here. Delete also depends on the selection, so FillObjectTree and
  // OnSelectionChanged turn it on.
  if (loggedIn_) {
    importButton_->Enable(static_cast<bool>(runImportDialog_));
  } else {
    importButton_->Disable();
    deleteButton_->Disable();
  }
}

const ObjectEntry* wxDataMgrPanel::EntryOf(const wxTreeItemId& item) const {
  if (!item.IsOk()) return nullptr;
  // The cast holds because each item in this tree is given a wxCertTreeItemData or, like the root,
  // no data at all.
  const auto* data = static_cast<const wxCertTreeItemData*>(tree_->GetItemData(item));
  return data != nullptr ? data->entry : nullptr;
}

bool wxDataMgrPanel::IsGroup(const wxTreeItemId& item) const {
  // Groups are told by depth alone, as direct children of the root; the root is excluded before
  // its parent is asked for.
  return item.IsOk() && item != rootItem_ && tree_->GetItemParent(item) == rootItem_;
}

wxTreeItemId wxDataMgrPanel::FindGroup(const std::string& key) const {
  const auto found = groups_.find(key);
  return found != groups_.end() ? found->second : wxTreeItemId();
}

// An unknown slot returns false with the old tree untouched; the other false returns leave the
// tree empty.
bool wxDataMgrPanel::FillObjectTree(CK_SLOT_ID slot) {
  SlotRecord* record = SlotRegistry::Instance().Find(slot);
  if (record == nullptr) return false;
  slotId_ = slot;
  tree_->DeleteAllItems();
  rootItem_ = wxTreeItemId();
  groups_.clear();
  if (!slotTreeLink_.selectionHasPayload || !slotTreeLink_.selectionHasPayload()) return false;
  UpdateLoginState(slot);
  const SlotState state = record->Snapshot();
  if (!state.tokenPresent || !state.tokenInfoValid) return false;

  record->LoadObjects();
  // One copy of the slot's state per fill: groups named after the token share its label.
  SlotState loaded = record->Snapshot();
  // The move frees the old entries. That is sound only because the tree, whose payloads pointed at
  // them, was emptied above.
  objects_ = std::move(loaded.objects);
  const wxString tokenLabel = tokra::LanguageTextToWx(loaded.label);
  certificateValues_.clear();
  // Frozen, the tree lays itself out once at the end instead of at every expansion.
  wxWindowUpdateLocker frozen(tree_);
  tree_->DeleteAllItems();
  rootItem_ = tree_->AddRoot(kRootText);

  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  CK_SESSION_HANDLE session = 0;
  record->GetSession(&session);
  // Certificates go first so that they name the groups. With a private key listed before a
  // certificate of the same ID, a single pass would name the group after the token.
  for (const ObjectEntry& entry : objects_) {
    if (entry.objectClass != CKO_CERTIFICATE) continue;
    // One read serves both the group's label and the duplicate list.
    certValue value;
    // Session 0 means there is none: values then count as unread, and the tree is still built.
    const bool valueRead =
        session != 0 && tokra::ReadAttributeValue(p11, session, entry.objectHandle, CKA_VALUE, value);
    AddCertificateGroup(entry, value, valueRead);
    // Certificates that share an ID are all listed here, even though only the first founds a
    // group.
    if (valueRead) certificateValues_.push_back(std::move(value));
  }
  for (const ObjectEntry& entry : objects_) AddObjectItem(entry, tokenLabel);

  wxTreeItemIdValue cookie;
  for (wxTreeItemId group = tree_->GetFirstChild(rootItem_, cookie); group.IsOk();
       group = tree_->GetNextChild(rootItem_, cookie)) {
    tree_->Expand(group);
  }
  const wxTreeItemId first = tree_->GetFirstChild(rootItem_, cookie);
  if (first.IsOk()) tree_->SelectItem(first);
  exportButton_->Disable();
  viewButton_->Disable();
  // The selection is now a group or nothing, so Delete needs both a login and at least one group.
  deleteButton_->Enable(loggedIn_ && first.IsOk());
  return true;
}

void wxDataMgrPanel::AddCertificateGroup(const ObjectEntry& entry, const certValue& value, bool valueRead) {
  const std::string key = tokra::GroupKey(entry.id);
  // A later certificate with the same ID keeps the first one's caption; it still becomes an item
  // through AddObjectItem.
  if (FindGroup(key).IsOk()) return;
  groups_[key] = tree_->AppendItem(rootItem_, CertificateGroupText(value, valueRead), kCertificateGroupImage,
                                   kCertificateGroupImage, new wxCertTreeItemData(&entry));
}

void wxDataMgrPanel::AddObjectItem(const ObjectEntry& entry, const wxString& tokenLabel) {
  const std::optional<ObjectItemLook> look = tokra::ObjectItemLookOf(entry.objectClass);
  // Object classes without a look get neither an item nor a group.
  if (!look) return;
  const std::string key = tokra::GroupKey(entry.id);
  wxTreeItemId group = FindGroup(key);
  if (!group.IsOk()) {
    if (!rootItem_.IsOk()) rootItem_ = tree_->AddRoot(kRootText);
    // No certificate has this ID, so the object founds the group itself, under the token's label
    // and without an icon.
    group = tree_->AppendItem(rootItem_, tokenLabel, kNoDataImage, kNoDataImage, new wxCertTreeItemData(&entry));
    groups_[key] = group;
  }
  tree_->AppendItem(group, GetText(look->text), look->image, look->image, new wxCertTreeItemData(&entry));
}

void wxDataMgrPanel::OnSelectionChanged(wxTreeEvent&) {
  const wxTreeItemId selected = tree_->GetSelection();
  SelectedItem kind = SelectedItem::kNone;
  if (selected.IsOk() && selected != rootItem_) kind = IsGroup(selected) ? SelectedItem::kGroup : SelectedItem::kObject;
  const ObjectEntry* entry = EntryOf(selected);
  // A group passes its founder's class along with kGroup; without a payload the class is
  // CK_UNAVAILABLE_INFORMATION.
  const SelectionButtons buttons =
      tokra::ButtonsForSelection(kind, loggedIn_, entry != nullptr ? entry->objectClass : CK_UNAVAILABLE_INFORMATION);
  exportButton_->Enable(buttons.exportEnabled);
  viewButton_->Enable(buttons.view);
  deleteButton_->Enable(buttons.remove);
}

bool wxDataMgrPanel::CheckLoggedIn(const SlotRecord& record) {
  // The login can end while the buttons still look enabled, so the slot record is asked at the
  // moment of use.
  if (record.IsLoggedIn()) return true;
  UpdateLoginState(slotId_);
  Report(TextId::kLoginTimedOut, nullptr);
  return false;
}

bool wxDataMgrPanel::CheckTokenReady(const SlotRecord& record) {
  // Presence is tested first so that a pulled token is reported as removed and not as a timed-out
  // login.
  if (!record.TokenPresent()) {
    Report(TextId::kTokenRemoved, nullptr);
    return false;
  }
  return CheckLoggedIn(record);
}

void wxDataMgrPanel::OnImport() {
  SlotRecord* record = SlotRegistry::Instance().Find(slotId_);
  if (record == nullptr || tokra::ProcessFunctionList() == nullptr || !CheckTokenReady(*record)) return;
  if (!runImportDialog_) return;
  // Kept in a local so that the refill goes to the slot the dialog was opened for, even if slotId_
  // changes while it is open.
  const CK_SLOT_ID slot = slotId_;
  if (runImportDialog_(slot, this, certificateValues_) == 1) FillObjectTree(slot);
  UpdateLoginState(slot);
  if (!record->IsLoggedIn()) {
    if (slotTreeLink_.takeFocus) slotTreeLink_.takeFocus();
  }
}

void wxDataMgrPanel::OnExport() {
  const wxTreeItemId selected = tree_->GetSelection();
  const ObjectEntry* entry = EntryOf(selected);
  if (IsGroup(selected) || entry == nullptr || entry->objectClass != CKO_CERTIFICATE) return;
  wxFileDialog dialog(this, GetText(TextId::kSelectExportPath), wxEmptyString, ".cer",
                      "Cert files (*.cer)|*.cer|PEM files (*.pem)|*.pem", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty()) return;
  wxString path = dialog.GetPath();
  // The PEM type chosen with a name of another ending still means PEM.
  if (dialog.GetFilterIndex() == 1 && !path.Lower().EndsWith(".pem")) path += ".pem";
  ExportSelectedTo(path);
}

void wxDataMgrPanel::ExportSelectedTo(const wxString& path) {
  const wxTreeItemId selected = tree_->GetSelection();
  const ObjectEntry* entry = EntryOf(selected);
  if (IsGroup(selected) || entry == nullptr || entry->objectClass != CKO_CERTIFICATE || path.empty()) return;
  SlotRecord* record = SlotRegistry::Instance().Find(slotId_);
  CK_SESSION_HANDLE session = 0;
  if (record == nullptr || record->GetSession(&session) != CKR_OK || session == 0) return;
  certValue value;
  if (!tokra::ReadAttributeValue(tokra::ProcessFunctionList(), session, entry->objectHandle, CKA_VALUE, value)) return;
  std::optional<std::string> bytes(std::in_place, value.begin(), value.end());
  if (path.Lower().EndsWith(".pem")) bytes = tokra::CertificatePem(value);
  std::ofstream file;
  // Opening truncates, so it waits until there are bytes: a failed PEM conversion leaves an
  // existing file as it was.
  if (bytes) file.open(path.fn_str(), std::ios::binary | std::ios::trunc);
  if (!bytes || !file.is_open()) {
    Report(TextId::kCreateFileFailed, this);
    return;
  }
  file.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  file.close();
  // Tested after close, so an error while flushing the last bytes also counts as a failure.
  Report(file ? TextId::kExportCertificateDone : TextId::kCreateFileFailed, this);
}

void wxDataMgrPanel::OnView() {
  const wxTreeItemId selected = tree_->GetSelection();
  const ObjectEntry* entry = EntryOf(selected);
  // PKCS #11 numbers data, certificate, public key and private key 0 to 3, so this shuts out
  // secret keys (4) and everything above.
  if (IsGroup(selected) || entry == nullptr || entry->objectClass > CKO_PRIVATE_KEY) return;
  wxViewValueDlg dialog(slotId_, this, *entry);
  dialog.ShowModal();
}

bool wxDataMgrPanel::DestroyObjectOf(const wxTreeItemId& item, CK_SESSION_HANDLE session,
                                     std::vector<certValue>& destroyed) {
  const ObjectEntry* entry = EntryOf(item);
  // An item without an object has nothing to destroy and counts as done.
  if (entry == nullptr) return true;
  certValue value;
  const bool certificate = entry->objectClass == CKO_CERTIFICATE;
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  // The value has to be read first, since the handle is of no use once the object is destroyed.
  if (certificate) tokra::ReadAttributeValue(p11, session, entry->objectHandle, CKA_VALUE, value);
  if (tokra::DestroyObject(p11, session, entry->objectHandle) != CKR_OK) return false;
  if (certificate) destroyed.push_back(std::move(value));
  return true;
}

void wxDataMgrPanel::ForgetCertificates(const std::vector<certValue>& destroyed) {
  for (const certValue& value : destroyed) {
    const auto found = std::find(certificateValues_.begin(), certificateValues_.end(), value);
    // Erases one match per destroyed value: if the token held the same certificate twice and one
    // went, the other still counts as a duplicate.
    if (found != certificateValues_.end()) certificateValues_.erase(found);
  }
}

void wxDataMgrPanel::OnDelete() {
  if (!deleteButton_->IsEnabled()) return;
  // Stays off while the question and the token calls run, so a second click cannot start another
  // delete.
  deleteButton_->Disable();
  SlotRecord* record = SlotRegistry::Instance().Find(slotId_);
  if (record == nullptr || tokra::ProcessFunctionList() == nullptr || !CheckLoggedIn(*record)) return;
  if (tokra::ShowMessageBox(GetText(TextId::kConfirmDelete), GetText(TextId::kAppTitle), wxYES_NO | wxICON_QUESTION,
                            this) != wxYES) {
    deleteButton_->Enable();
    return;
  }
  // The question may have stayed open for long, so token and login are checked again before
  // anything is destroyed.
  if (!CheckTokenReady(*record)) return;
  const wxTreeItemId selected = tree_->GetSelection();
  CK_SESSION_HANDLE session = 0;
  if (!selected.IsOk() || selected == rootItem_ || record->GetSession(&session) != CKR_OK || session == 0) return;

  std::vector<certValue> destroyed;
  if (IsGroup(selected)) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree_->GetFirstChild(selected, cookie); child.IsOk();
         child = tree_->GetFirstChild(selected, cookie)) {
      if (!DestroyObjectOf(child, session, destroyed)) {
        // Whatever was destroyed is gone from the token, so its value must not
        // raise a duplicate question on a later import.
        ForgetCertificates(destroyed);
        return;
      }
      tree_->Delete(child);
    }
    tree_->Delete(selected);
  } else {
    if (!DestroyObjectOf(selected, session, destroyed)) {
      Report(TextId::kDeleteFailed, this);
      return;
    }
    const wxTreeItemId group = tree_->GetItemParent(selected);
    // The last object takes its group along: with a count of 1 the group is deleted, with 2 only
    // the item. A group whose founder was deleted keeps a valid payload, because objects_ is not
    // changed here.
    tree_->Delete(tree_->GetChildrenCount(group, true) == 1 ? group : selected);
  }

  wxTreeItemIdValue cookie;
  const wxTreeItemId first = tree_->GetFirstChild(rootItem_, cookie);
  // The selection change runs OnSelectionChanged, which sets the buttons again, including Delete.
  if (first.IsOk()) tree_->SelectItem(first);
  record->UpdateTokenInfo();
  ForgetCertificates(destroyed);
  Report(TextId::kDeleteDone, this);
  if (slotTreeLink_.takeFocus) slotTreeLink_.takeFocus();
}
