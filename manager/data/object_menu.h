// SPDX-License-Identifier: Apache-2.0
// The object tree's right-click menu: details, exports, the object's URI and the key pair
// commands, each enabled for the classes it serves, and the commands carried out.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <wx/menu.h>
#include <wx/string.h>

#include <p11-kit/pkcs11.h>

#include "multilang/text_table.h"
#include "token/object_entry.h"

class wxDataMgrPanel;

namespace tokra {

enum class ObjectCommand {
  kDetails,
  kExportPem,
  kExportPublicKeyPem,
  kExportPublicKeySsh,
  kCopyUri,
  kCertificateRequest,
  kSelfTest,
};

struct ObjectCommandItem {
  ObjectCommand command;
  const char* menuItem;  // resource name of the menu item
  TextId text;
};

// In menu order.
inline constexpr std::array kObjectCommandItems{
    ObjectCommandItem{ObjectCommand::kDetails, "ID_MENU_OBJECT_DETAILS", TextId::kObjectDetails},
    ObjectCommandItem{ObjectCommand::kExportPem, "ID_MENU_OBJECT_EXPORT_PEM", TextId::kObjectExportPem},
    ObjectCommandItem{ObjectCommand::kExportPublicKeyPem, "ID_MENU_OBJECT_EXPORT_PUBKEY_PEM",
                      TextId::kObjectExportPublicKeyPem},
    ObjectCommandItem{ObjectCommand::kExportPublicKeySsh, "ID_MENU_OBJECT_EXPORT_PUBKEY_SSH",
                      TextId::kObjectExportPublicKeySsh},
    ObjectCommandItem{ObjectCommand::kCopyUri, "ID_MENU_OBJECT_COPY_URI", TextId::kObjectCopyUri},
    ObjectCommandItem{ObjectCommand::kCertificateRequest, "ID_MENU_OBJECT_CSR", TextId::kObjectCertificateRequest},
    ObjectCommandItem{ObjectCommand::kSelfTest, "ID_MENU_OBJECT_SELF_TEST", TextId::kObjectSelfTest},
};

// The objects of one group that make a key pair; null where the group has none.
struct KeyPairObjects {
  const ObjectEntry* privateKey = nullptr;
  const ObjectEntry* publicKey = nullptr;
  const ObjectEntry* certificate = nullptr;
  // The object whose public key the host checks against: the public key object, else the certificate.
  const ObjectEntry* PublicHalf() const { return publicKey != nullptr ? publicKey : certificate; }
};

// The key pair objects that share `entry`'s group; objects without an ID form no pair.
KeyPairObjects KeyPairOf(std::span<const ObjectEntry> objects, const ObjectEntry& entry);

bool CopyTextToClipboard(const std::string& text);

// Whether the command serves an object of the class; the key pair commands need the
// user's login and a group holding a private key and its public half.
bool ObjectCommandEnabled(ObjectCommand command, const ObjectEntry& entry, const KeyPairObjects& pair, bool loggedIn);

}  // namespace tokra

// Asks for a file to write: the suggested name and the file dialog's type list; an empty
// answer cancels. Tests answer it without a dialog.
using ExportPathChooser = std::function<wxString(wxWindow* parent, const wxString& name, const wxString& wildcard)>;

class wxObjectMenu {
 public:
  explicit wxObjectMenu(wxDataMgrPanel& panel);
  wxObjectMenu(const wxObjectMenu&) = delete;
  wxObjectMenu& operator=(const wxObjectMenu&) = delete;

  // The menu with its items enabled for the panel's selected object.
  wxMenu& MenuForSelection();
  // Carries out the command on the selected object.
  void Run(tokra::ObjectCommand command);
  void SetPathChooser(ExportPathChooser chooser) { choosePath_ = std::move(chooser); }

 private:
  void ShowDetails(const ObjectEntry& entry);
  void Export(tokra::ObjectCommand command, const ObjectEntry& entry);
  void CopyUri(const ObjectEntry& entry);
  void SelfTest(const ObjectEntry& entry);
  void MakeRequest(const ObjectEntry& entry);

  wxDataMgrPanel& panel_;
  wxMenu menu_;
  ExportPathChooser choosePath_;
};
