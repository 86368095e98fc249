// SPDX-License-Identifier: Apache-2.0
#include "certificate_importer.h"

#include <optional>
#include <utility>

#include "import/import_result.h"
#include "import/object_id.h"
#include "import/object_template.h"

namespace {

// The CKA_ID of a key pair already on the token whose public key the certificate carries,
// so that the certificate issued for a key made on the token joins that key's group.
std::optional<Bytes> KeyPairIdFor(const tokra::CreatedObjects& objects, const X509* certificate) {
  // The key is borrowed from the certificate and must not be freed here.
  const EVP_PKEY* key = X509_get0_pubkey(certificate);
  // Other key types are not matched, so their certificates get a fresh identifier.
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return std::nullopt;
  RsaKeyNumbers numbers;
  tokra::ReadRsaKeyNumbers(key, numbers);
  std::optional<Bytes> id = tokra::FindRsaKeyId(objects.Module(), objects.Session(), numbers.n, numbers.e);
  if (id && id->empty()) return std::nullopt;  // a key without an ID forms no group to join
  return id;
}

}  // namespace

CCertificateImporter::CCertificateImporter(std::vector<certValue> values, tokra::DuplicateQuestion ask)
    : values_(std::move(values)), ask_(std::move(ask)) {}

int CCertificateImporter::ImportFromFile(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_ULONG sizeLimit,
                                         const std::string& path) {
  // Reset for each import, so WasDeclined does not report an answer from an earlier file.
  declined_ = false;
  CertificateFileContent content;
  if (const int rv = tokra::LoadCertificateFile(path, sizeLimit, content); rv != 0) return rv;
  // The content is fully decoded before the token is touched; a file that fails here stores
  // nothing.
  if (const int rv = Decode(content); rv != 0) return rv;
  return StoreDecoded(p11, session);
}

bool CCertificateImporter::SaveSameCert2Token(const std::vector<certValue>& values, const unsigned char* der,
                                              int length) {
  return tokra::ConfirmStoringCertificate(values, der, length, ask_, declined_);
}

int CCertificateImporter::StoreCertificate(tokra::CreatedObjects& objects, const X509* certificate) {
  CertificateParts parts;
  if (!tokra::EncodeCertificate(certificate, parts)) return kImportNoSpace;
  const std::vector<certValue> values = values_;
  // Asked before the object is created. A refusal also returns kImportDone, and WasDeclined tells
  // the two apart.
  if (!SaveSameCert2Token(values, parts.value.data(), static_cast<int>(parts.value.size()))) return kImportDone;
  std::string label;
  // Both names must yield a text. Subject common name "Ann" and issuer organization "Example CA"
  // give "Ann's Example CA ID"; a name with neither entry stops the import.
  if (MakeCertificateLabel(certificate, label) != 0) return kImportNoLabel;

  CAttributeTemplate attributes;
  // The ID of a matching key pair is reused, and a fresh one serves when there is none.
  tokra::FillCertificateTemplate(attributes, parts, label,
                                 KeyPairIdFor(objects, certificate).value_or(tokra::CertificateIdentifier()));
  const CK_RV rv = objects.Create({attributes.data(), attributes.size()});
  if (rv == CKR_OK) return kImportDone;
  // A full token shares its code with a lack of memory; other failures keep their PKCS#11 value,
  // so CKR_SESSION_READ_ONLY (0xB5) comes back as 181.
  return rv == CKR_DEVICE_MEMORY ? kImportNoSpace : static_cast<int>(rv);
}
