// SPDX-License-Identifier: Apache-2.0
#include "imppk12.h"

#include <atomic>

#include <openssl/crypto.h>

#include "duplicate_check.h"
#include "import/cert_file.h"
#include "import/import_result.h"
#include "import/object_id.h"
#include "import/object_template.h"
#include "import/pkcs12_walk.h"
#include "token/module_binding.h"
#include "token/object_operations.h"

namespace {

// Turns a PKCS#12 file into three token objects. The file is read and parsed, its certificate is
// encoded, checked for duplicates and labelled, and the RSA numbers are read; three templates with
// the same label, container name and subject then go to CreateObjects together. The session is
// used only in that last call, so every earlier return comes before any object is created. A
// refused duplicate returns kImportDone, and declinedMark is what tells it from a real import.
std::atomic<bool> declinedMark{false};

}  // namespace

namespace tokra {

bool Pkcs12ImportDeclined() { return declinedMark.load(); }

void ClearPkcs12ImportDeclined() { declinedMark.store(false); }

// The choice also steers the dialog: kImportWrongPassword clears the password and keeps it open,
// while a value not listed, such as CKR_DEVICE_ERROR, becomes kImportNoSpace and ends it.
int Pkcs12CreateFailureCode(CK_RV rv) {
  switch (rv) {
    case CKR_KEY_TYPE_INCONSISTENT: return kImportKeyTypeRefused;
    case CKR_PIN_INCORRECT: return kImportWrongPassword;
    case CKR_USER_NOT_LOGGED_IN: return kImportNotLoggedIn;
    case CKR_MECHANISM_PARAM_INVALID:
    case CKR_KEY_SIZE_RANGE: return kImportKeySizeRange;
    case CKR_GENERAL_ERROR: return kImportUnsupported;
    default: return kImportNoSpace;
  }
}

}  // namespace tokra

int ImportPkcs12(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const std::string& path,
                 const std::string& password, const std::vector<certValue>& values,
                 const tokra::DuplicateQuestion& ask) {
  const std::string containerName = tokra::MakeContainerName();
  std::vector<unsigned char> file;
  if (const int rv = tokra::ReadWholeFile(path, kMaxCertificateFileSize, file); rv != 0) return rv;
  Pkcs12Contents contents;
  const int parsed = tokra::ParsePkcs12(file, password, tokra::Pkcs12LibraryContext(), contents);
  // Done before the result is tested, so the file's bytes, which hold the private key, are
  // overwritten after a failed parse too.
  if (!file.empty()) OPENSSL_cleanse(file.data(), file.size());
  if (parsed != 0) return parsed;

  CertificateParts certificate;
  if (!tokra::EncodeCertificate(contents.certificate.get(), certificate)) return kImportNoSpace;
  bool declined = false;
  const bool store = tokra::ConfirmStoringCertificate(values, certificate.value.data(),
                                                      static_cast<int>(certificate.value.size()), ask, declined);
  // Stored on both answers, so a new or confirmed certificate also resets a mark left by an
  // earlier import.
  declinedMark.store(declined);
  if (!store) return kImportDone;
  std::string label;
  if (MakeCertificateLabel(contents.certificate.get(), label) != 0) return kImportUnsupported;

  RsaKeyNumbers key;
  tokra::ReadRsaKeyNumbers(contents.key.get(), key);
  // ReadNumber leaves a number empty when the key lacks that parameter, so a key that is not RSA,
  // such as an EC key, stops here.
  if (key.d.empty()) return kImportNoSpace;
  // kLeftOut drops CKA_LOCAL from both key templates, an attribute that PKCS#11 has the token set
  // itself.
  const TokenSetAttributes tokenSet =
      tokra::ModuleHeldToTheStandard() ? TokenSetAttributes::kLeftOut : TokenSetAttributes::kGiven;
  CAttributeTemplate privateKey, certificateObject, publicKey;
  tokra::FillPrivateKeyTemplate(privateKey, key, label, containerName, certificate.subject, tokenSet);
  tokra::FillCertificateTemplate(certificateObject, certificate, label,
                                 Bytes(containerName.begin(), containerName.end()));
  tokra::FillPublicKeyTemplate(publicKey, key, label, containerName, certificate.subject, tokenSet);
  // The spans point into the templates' own arrays: nothing may be added to a template from here
  // on, and all three must outlive the call.
  const std::span<CK_ATTRIBUTE> templates[] = {{privateKey.data(), privateKey.size()},
                                               {certificateObject.data(), certificateObject.size()},
                                               {publicKey.data(), publicKey.size()}};
  const tokra::CreateOutcome created = tokra::CreateObjects(p11, session, templates);
  return created.rv == CKR_OK ? kImportDone : tokra::Pkcs12CreateFailureCode(created.rv);
}
