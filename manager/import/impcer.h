// SPDX-License-Identifier: Apache-2.0
// Stores the one X.509 certificate of a ".cer" or ".crt" file on the token.
#pragma once

#include <memory>

#include "certificate_importer.h"

class CImportCer : public CCertificateImporter {
 public:
  using CCertificateImporter::CCertificateImporter;

 protected:
  int Decode(const CertificateFileContent& content) override;
  int StoreDecoded(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) override;

 private:
  std::unique_ptr<X509, decltype(&X509_free)> certificate_{nullptr, &X509_free};
};
