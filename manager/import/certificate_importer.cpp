// SPDX-License-Identifier: Apache-2.0
#include "certificate_importer.h"

#include <utility>

#include "duplicate_check.h"
#include "import_result.h"
#include "object_id.h"
#include "object_template.h"

CCertificateImporter::CCertificateImporter(std::vector<certValue> values) : values_(std::move(values)) {}

int CCertificateImporter::ImportFromFile(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_ULONG sizeLimit,
                                         const std::string& path) {
  declined_ = false;
  CertificateFileContent content;
  if (const int rv = LoadCertificateFile(path, sizeLimit, content); rv != 0) return rv;
  if (const int rv = Decode(content); rv != 0) return rv;
  return StoreDecoded(p11, session);
}

bool CCertificateImporter::SaveSameCert2Token(const std::vector<certValue>& values, const unsigned char* der,
                                              int length) {
  return ConfirmStoringCertificate(values, der, length, nullptr, declined_);
}

int CCertificateImporter::StoreCertificate(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session,
                                           const X509* certificate, CK_OBJECT_HANDLE& handle) {
  handle = 0;
  CertificateParts parts;
  if (!EncodeCertificate(certificate, parts)) return kImportNoSpace;
  const std::vector<certValue> values = values_;
  if (!SaveSameCert2Token(values, parts.value.data(), static_cast<int>(parts.value.size()))) return kImportDone;
  std::string label;
  if (MakeCertificateLabel(certificate, label) != 0) return kImportNoLabel;

  CAttributeTemplate attributes;
  FillCertificateTemplate(attributes, parts, label, CertificateIdentifier());
  const CK_RV rv = p11->C_CreateObject(session, attributes.data(), attributes.size(), &handle);
  if (rv == CKR_OK) return kImportDone;
  handle = 0;
  return rv == CKR_DEVICE_MEMORY ? kImportNoSpace : static_cast<int>(rv);
}
