// SPDX-License-Identifier: Apache-2.0
#include "certificate_importer.h"

#include <utility>

#include "import/import_result.h"
#include "import/object_id.h"
#include "import/object_template.h"

CCertificateImporter::CCertificateImporter(std::vector<certValue> values, tokra::DuplicateQuestion ask)
    : values_(std::move(values)), ask_(std::move(ask)) {}

int CCertificateImporter::ImportFromFile(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_ULONG sizeLimit,
                                         const std::string& path) {
  declined_ = false;
  CertificateFileContent content;
  if (const int rv = tokra::LoadCertificateFile(path, sizeLimit, content); rv != 0) return rv;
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
  if (!SaveSameCert2Token(values, parts.value.data(), static_cast<int>(parts.value.size()))) return kImportDone;
  std::string label;
  if (MakeCertificateLabel(certificate, label) != 0) return kImportNoLabel;

  CAttributeTemplate attributes;
  tokra::FillCertificateTemplate(attributes, parts, label, tokra::CertificateIdentifier());
  const CK_RV rv = objects.Create({attributes.data(), attributes.size()});
  if (rv == CKR_OK) return kImportDone;
  return rv == CKR_DEVICE_MEMORY ? kImportNoSpace : static_cast<int>(rv);
}
