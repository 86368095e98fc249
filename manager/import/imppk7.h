// SPDX-License-Identifier: Apache-2.0
// Stores every certificate of a PKCS#7 bundle (".p7b") on the token, all or none.
#pragma once

#include <memory>

#include <openssl/pkcs7.h>

#include "certificate_importer.h"

class CImportP7 : public CCertificateImporter {
 public:
  using CCertificateImporter::CCertificateImporter;

 protected:
  int Decode(const CertificateFileContent& content) override;
  int StoreDecoded(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) override;

 private:
  std::unique_ptr<PKCS7, decltype(&PKCS7_free)> bundle_{nullptr, &PKCS7_free};
};
