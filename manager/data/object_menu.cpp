// SPDX-License-Identifier: Apache-2.0
// The object tree's right-click menu and the commands it carries out.
#include "data/object_menu.h"

#include <algorithm>
#include <ctime>
#include <fstream>

#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/xrc/xmlres.h>

#include "data/certificate_details_dlg.h"
#include "data/certificate_request_dlg.h"
#include "data/data_mgr_panel.h"
#include "data/key_self_test.h"
#include "data/object_export.h"
#include "data/object_groups.h"
#include "data/pkcs11_uri.h"
#include "dialogs/message_box.h"
#include "multilang/multilang.h"
#include "token/key_operations.h"
#include "token/module_binding.h"
#include "token/return_value_name.h"
#include "token/slot_registry.h"
#include "token/token_identity.h"

namespace tokra {

// Offers commands on the panel's selected object and carries them out. Both the menu's enabled
// state and Run go through KeyPairOf and ObjectCommandEnabled, so an item and its command follow
// one rule. The export, request and self-test commands take the slot's session, read what they
// need from the token again and end in a message box unless the user cancels. The pair found here
// holds pointers into the caller's object list, so it is valid only as long as that list is
// unchanged; where a group has several objects of one class, the first in the list wins.
KeyPairObjects KeyPairOf(std::span<const ObjectEntry> objects, const ObjectEntry& entry) {
  KeyPairObjects pair;
  if (entry.id.empty()) return pair;
  const std::string key = GroupKey(entry.id);
  for (const ObjectEntry& object : objects) {
    if (object.id.empty() || GroupKey(object.id) != key) continue;
    const ObjectEntry** slot = object.objectClass == CKO_PRIVATE_KEY   ? &pair.privateKey
                               : object.objectClass == CKO_PUBLIC_KEY  ? &pair.publicKey
                               : object.objectClass == CKO_CERTIFICATE ? &pair.certificate
                                                                       : nullptr;
    if (slot != nullptr && *slot == nullptr) *slot = &object;
  }
  return pair;
}

// Answers from the listed data alone, without asking the token, so an enabled command can still
// fail when it reads the object. Only the last two commands look at the pair and the login;
// copying the URI works for every class.
bool ObjectCommandEnabled(ObjectCommand command, const ObjectEntry& entry, const KeyPairObjects& pair, bool loggedIn) {
  const bool certificate = entry.objectClass == CKO_CERTIFICATE;
  switch (command) {
    case ObjectCommand::kDetails:
    case ObjectCommand::kExportPem: return certificate;
    case ObjectCommand::kExportPublicKeyPem:
    case ObjectCommand::kExportPublicKeySsh: return certificate || entry.objectClass == CKO_PUBLIC_KEY;
    case ObjectCommand::kCopyUri: return true;
    case ObjectCommand::kCertificateRequest:
    case ObjectCommand::kSelfTest: return loggedIn && pair.privateKey != nullptr && pair.PublicHalf() != nullptr;
  }
  // Reached only by a value outside the enumeration, as each named command returns above.
  return false;
}

bool CopyTextToClipboard(const std::string& text) {
  // Opens the clipboard and closes it again on every return; it tests false when the clipboard
  // could not be opened.
  wxClipboardLocker locker;
  if (!locker) return false;
  // The clipboard takes ownership of the data object, so it is not deleted here.
  return wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text.data(), text.size())));
}

}  // namespace tokra

namespace {

using tokra::ObjectCommand;

// What sets one export command apart from the others: the text to make, the name and file types to
// suggest, and the message after a successful write. Export looks its row up by command, so a new
// export needs a row here as well as a case in Run.
struct ExportKind {
  ObjectCommand command;
  tokra::ExportText text;
  const char* extension;
  const char* wildcard;
  TextId done;
};

constexpr std::array kExportKinds{
    ExportKind{ObjectCommand::kExportPem, tokra::ExportText::kCertificatePem, ".pem", "PEM files (*.pem)|*.pem",
               TextId::kExportCertificateDone},
    ExportKind{ObjectCommand::kExportPublicKeyPem, tokra::ExportText::kPublicKeyPem, ".pem", "PEM files (*.pem)|*.pem",
               TextId::kExportPublicKeyDone},
    ExportKind{ObjectCommand::kExportPublicKeySsh, tokra::ExportText::kPublicKeySsh, ".pub",
               "OpenSSH public keys (*.pub)|*.pub", TextId::kExportPublicKeyDone},
};

wxString ChoosePathByDialog(wxWindow* parentWindow, const wxString& name, const wxString& wildcard) {
  wxFileDialog dialog(parentWindow, GetText(TextId::kSelectExportPath), wxEmptyString, name, wildcard,
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  // Cancelling gives an empty string, which callers take as the sign to stop without a message.
  return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

void Report(TextId text, wxWindow* parentWindow) {
  tokra::ShowMessageBox(GetText(text), GetText(TextId::kAppTitle), wxOK, parentWindow);
}

// The record's session, or 0.
CK_SESSION_HANDLE SessionOf(CK_SLOT_ID slot) {
  // A slot without a record and a record that yields no session look the same to callers: 0, which
  // PKCS#11 reserves as the invalid handle. They test for it before any call to the module.
  SlotRecord* record = SlotRegistry::Instance().Find(slot);
  CK_SESSION_HANDLE session = 0;
  if (record == nullptr || record->GetSession(&session) != CKR_OK) return 0;
  return session;
}

// Replaces the whole file. Binary mode keeps line ends exactly as they are in the text, with no
// translation on Windows.
bool WriteFile(const wxString& path, const std::string& text) {
  std::ofstream file(path.fn_str(), std::ios::binary | std::ios::trunc);
  if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes what is still buffered, so the stream is tested only afterwards; a full disk
  // may show up no earlier than this. A file that never opened fails the same test.
  file.close();
  return static_cast<bool>(file);
}

// The token's signature with the pair's private key, through the slot's session.
tokra::SignCallback SignerOf(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE privateKey) {
  // Both handles are captured by value, so the callback does not depend on this call's arguments.
  // It does depend on the session staying open until the signature is made.
  return [session, privateKey](const CK_MECHANISM& mechanism, std::span<const unsigned char> data,
                               std::vector<unsigned char>& signature) {
    return tokra::Sign(tokra::ProcessFunctionList(), session, privateKey, mechanism, data, signature);
  };
}

wxString SelfTestText(const tokra::SelfTestResult& result) {
  switch (result.failed) {
    case tokra::SelfTestStep::kNone: return GetText(TextId::kSelfTestPassed);
    case tokra::SelfTestStep::kPublicKey: return GetText(TextId::kSelfTestNoPublicKey);
    case tokra::SelfTestStep::kChallenge: return GetText(TextId::kSelfTestNoChallenge);
    case tokra::SelfTestStep::kSign:
      return wxString::Format(GetText(TextId::kSelfTestSignFailed), tokra::ReturnValueName(result.rv));
    // Leaves the switch for the text at the end, which also serves any value not listed.
    case tokra::SelfTestStep::kVerify: break;
  }
  return GetText(TextId::kSelfTestNotVerified);
}

// Called only after a step has failed. Just the signing step has a module return value worth
// showing; steps without a text of their own get the general one.
wxString RequestFailureText(const tokra::CertificateRequest& request) {
  switch (request.failed) {
    case tokra::RequestStep::kSubject: return GetText(TextId::kRequestBadSubject);
    case tokra::RequestStep::kSign:
      return wxString::Format(GetText(TextId::kRequestSignFailed), tokra::ReturnValueName(request.rv));
    case tokra::RequestStep::kVerify: return GetText(TextId::kRequestNotVerified);
    default: break;
  }
  return GetText(TextId::kRequestFailed);
}

// An empty result means that the token information could not be read, since a built URI has at
// least its fixed prefix.
std::string UriOf(CK_SLOT_ID slot, const ObjectEntry& entry) {
  CK_TOKEN_INFO info;
  if (tokra::ReadTokenInfo(tokra::ProcessFunctionList(), slot, info) != CKR_OK) return {};
  // The label is viewed in place as unsigned bytes; `entry` outlives the call that encodes it.
  const auto* label = reinterpret_cast<const unsigned char*>(entry.label.data());
  return tokra::ObjectUri(info, {{label, entry.label.size()}, entry.id, entry.objectClass});
}

}  // namespace

wxObjectMenu::wxObjectMenu(wxDataMgrPanel& panel) : panel_(panel), choosePath_(&ChoosePathByDialog) {
  for (const tokra::ObjectCommandItem& item : tokra::kObjectCommandItems) {
    menu_.Append(XRCID(item.menuItem), GetText(item.text));
    // Sets the two key pair commands, which follow the URI item in the table, apart from those
    // that need only the object itself.
    if (item.command == ObjectCommand::kCopyUri) menu_.AppendSeparator();
    // The handler is bound to the panel and keeps `this`, so this object must stay where it is
    // while the panel can still send menu events. The command is copied into it, as the loop
    // variable changes with each item.
    panel_.Bind(
        wxEVT_MENU, [this, command = item.command](wxCommandEvent&) { Run(command); }, XRCID(item.menuItem));
  }
}

// Sets every item afresh on each call, since selection, object list and login may all have
// changed. With nothing selected everything is disabled. The returned menu remains owned by this
// object.
wxMenu& wxObjectMenu::MenuForSelection() {
  const ObjectEntry* entry = panel_.SelectedEntry();
  const tokra::KeyPairObjects pair =
      entry != nullptr ? tokra::KeyPairOf(panel_.Objects(), *entry) : tokra::KeyPairObjects{};
  for (const tokra::ObjectCommandItem& item : tokra::kObjectCommandItems) {
    menu_.Enable(XRCID(item.menuItem),
                 entry != nullptr && tokra::ObjectCommandEnabled(item.command, *entry, pair, panel_.LoggedIn()));
  }
  return menu_;
}

void wxObjectMenu::Run(ObjectCommand command) {
  const ObjectEntry* entry = panel_.SelectedEntry();
  // Checked again here because Run is public and can be called without the menu having been
  // prepared for the current selection. A command that does not apply is dropped silently.
  if (entry == nullptr ||
      !tokra::ObjectCommandEnabled(command, *entry, tokra::KeyPairOf(panel_.Objects(), *entry), panel_.LoggedIn())) {
    return;
  }
  switch (command) {
    case ObjectCommand::kDetails: ShowDetails(*entry); break;
    case ObjectCommand::kExportPem:
    case ObjectCommand::kExportPublicKeyPem:
    case ObjectCommand::kExportPublicKeySsh: Export(command, *entry); break;
    case ObjectCommand::kCopyUri: CopyUri(*entry); break;
    case ObjectCommand::kCertificateRequest: MakeRequest(*entry); break;
    case ObjectCommand::kSelfTest: SelfTest(*entry); break;
  }
}

void wxObjectMenu::ShowDetails(const ObjectEntry& entry) {
  const CK_SESSION_HANDLE session = SessionOf(panel_.SlotId());
  const auto der =
      session != 0 ? tokra::ReadCertificateDer(tokra::ProcessFunctionList(), session, entry) : std::nullopt;
  // One time serves both the details and the dialog, so the two cannot disagree about a
  // certificate that expires in between.
  const std::time_t now = std::time(nullptr);
  const auto details = der ? tokra::ReadCertificateDetails(*der, now) : std::nullopt;
  if (!details) {
    Report(TextId::kCertificateUnreadable, &panel_);
    return;
  }
  std::vector<std::vector<unsigned char>> certificates = panel_.CertificateValues();
  auto found = std::find(certificates.begin(), certificates.end(), *der);
  // The dialog needs the shown certificate to be in the list it gets. If the panel's list lacks
  // it, it is appended: with three others it gets index 3. The insertion may move the storage, so
  // `found` is replaced by the returned iterator before the index is taken.
  if (found == certificates.end()) found = certificates.insert(certificates.end(), *der);
  const auto index = static_cast<std::size_t>(found - certificates.begin());
  wxCertificateDetailsDlg dialog(&panel_, *details, UriOf(panel_.SlotId(), entry), certificates, index, now);
  dialog.ShowModal();
}

void wxObjectMenu::Export(ObjectCommand command, const ObjectEntry& entry) {
  const auto kind = std::find_if(kExportKinds.begin(), kExportKinds.end(),
                                 [command](const ExportKind& k) { return k.command == command; });
  if (kind == kExportKinds.end()) return;
  const CK_SESSION_HANDLE session = SessionOf(panel_.SlotId());
  // The text is made before a path is asked for, so nobody picks a file for an object that cannot
  // be exported, and no existing file is overwritten in that case.
  const auto text =
      session != 0 ? tokra::MakeExportText(tokra::ProcessFunctionList(), session, entry, kind->text) : std::nullopt;
  if (!text) {
    Report(kind->text == tokra::ExportText::kCertificatePem ? TextId::kCertificateUnreadable
                                                            : TextId::kPublicKeyUnreadable,
           &panel_);
    return;
  }
  const wxString path = choosePath_(&panel_, kind->extension, kind->wildcard);
  if (path.empty()) return;
  Report(WriteFile(path, *text) ? kind->done : TextId::kCreateFileFailed, &panel_);
}

void wxObjectMenu::CopyUri(const ObjectEntry& entry) {
  const std::string uri = UriOf(panel_.SlotId(), entry);
  // Success is silent here; a URI that could not be built and a clipboard that refused it share
  // one message.
  if (uri.empty() || !tokra::CopyTextToClipboard(uri)) Report(TextId::kClipboardFailed, &panel_);
}

void wxObjectMenu::SelfTest(const ObjectEntry& entry) {
  const tokra::KeyPairObjects pair = tokra::KeyPairOf(panel_.Objects(), entry);
  const CK_SESSION_HANDLE session = SessionOf(panel_.SlotId());
  // The pair is looked up anew rather than passed in by Run, so its pointers are tested again
  // before use.
  if (pair.privateKey == nullptr || pair.PublicHalf() == nullptr || session == 0) return;
  // The public half is the key object if the group has one, else the certificate. Unlike in
  // MakeRequest, a null key is not reported here but handed on to the test.
  const tokra::EvpPkeyPtr key = tokra::ReadPublicKey(tokra::ProcessFunctionList(), session, *pair.PublicHalf());
  const tokra::SelfTestResult result = tokra::RunKeySelfTest(key.get(), tokra::SignatureScheme::kSha256Pkcs1,
                                                             SignerOf(session, pair.privateKey->objectHandle));
  tokra::ShowMessageBox(SelfTestText(result), GetText(TextId::kAppTitle),
                        wxOK | (result.Passed() ? wxICON_INFORMATION : wxICON_ERROR), &panel_);
}

void wxObjectMenu::MakeRequest(const ObjectEntry& entry) {
  const tokra::KeyPairObjects pair = tokra::KeyPairOf(panel_.Objects(), entry);
  const CK_SESSION_HANDLE session = SessionOf(panel_.SlotId());
  if (pair.privateKey == nullptr || pair.PublicHalf() == nullptr || session == 0) return;
  const tokra::EvpPkeyPtr key = tokra::ReadPublicKey(tokra::ProcessFunctionList(), session, *pair.PublicHalf());
  // Settled before the dialog opens, so the user does not fill in a subject for a key that cannot
  // be used.
  if (!key) {
    Report(TextId::kPublicKeyUnreadable, &panel_);
    return;
  }
  // The entry's label is passed to the dialog as UTF-8; the subject used below is what the dialog
  // returns.
  wxCertificateRequestDlg dialog(&panel_, wxString::FromUTF8(entry.label.data(), entry.label.size()));
  if (dialog.ShowModal() != wxID_OK) return;
  const tokra::CertificateRequest request = tokra::MakeCertificateRequest(
      dialog.Subject(), *key, dialog.Scheme(), SignerOf(session, pair.privateKey->objectHandle));
  // Only a request with no failed step gets as far as the file, so a failure leaves nothing on
  // disk.
  if (request.failed != tokra::RequestStep::kNone) {
    tokra::ShowMessageBox(RequestFailureText(request), GetText(TextId::kAppTitle), wxOK | wxICON_ERROR, &panel_);
    return;
  }
  const wxString path = choosePath_(&panel_, ".csr", "Certificate requests (*.csr)|*.csr|PEM files (*.pem)|*.pem");
  if (path.empty()) return;
  Report(WriteFile(path, request.pem) ? TextId::kRequestDone : TextId::kCreateFileFailed, &panel_);
}
