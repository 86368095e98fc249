// SPDX-License-Identifier: Apache-2.0
// What the X.509 and PKCS#7 importers share: loading a ".cer"/".crt"/".p7b" file,
// the duplicate question and the storing of one certificate object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include "duplicate_check.h"
#include "import/cert_file.h"
#include "import/certificate_label.h"
#include "import/import_result.h"
#include "token/object_operations.h"

class CCertificateImporter {
 public:
  // `ask` is the duplicate question, asked once for every certificate already in `values`.
  CCertificateImporter(std::vector<certValue> values, tokra::DuplicateQuestion ask);
  virtual ~CCertificateImporter() = default;
  CCertificateImporter(const CCertificateImporter&) = delete;
  CCertificateImporter& operator=(const CCertificateImporter&) = delete;

  // Loads the file and stores its certificate(s): an import result code.
  int ImportFromFile(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_ULONG sizeLimit, const std::string& path);
  // The answer to the last duplicate question of this import was No.
  bool WasDeclined() const { return declined_; }
  // True when the certificate is to be stored (asks when it is already on the token).
  bool SaveSameCert2Token(const std::vector<certValue>& values, const unsigned char* der, int length);

 protected:
  // Decodes the loaded content: 0, 2 (no memory) or 4 (not the expected structure).
  virtual int Decode(const CertificateFileContent& content) = 0;
  // Stores what Decode found.
  virtual int StoreDecoded(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) = 0;

  // Stores one certificate under a fresh identifier among `objects`. Returns 0 (also when
  // the user declined a duplicate, creating nothing) or the failure's code.
  int StoreCertificate(tokra::CreatedObjects& objects, const X509* certificate);

  // Reads the content's one object, DER or text-armoured, with the format's two readers:
  // 0, 2 (no memory) or 4 (not that structure).
  template <class T, class Deleter>
  static int DecodeWith(const CertificateFileContent& content, std::unique_ptr<T, Deleter>& object,
                        T* (*fromDer)(T**, const unsigned char**, long),
                        T* (*fromText)(BIO*, T**, pem_password_cb*, void*)) {
    if (content.der) {
      const unsigned char* cursor = content.bytes.data();
      object.reset(fromDer(nullptr, &cursor, static_cast<long>(content.bytes.size())));
    } else {
      BIO* text = BIO_new_mem_buf(content.bytes.data(), static_cast<int>(content.bytes.size()));
      if (text == nullptr) return kImportNoSpace;
      object.reset(fromText(text, nullptr, nullptr, nullptr));
      BIO_free(text);
    }
    return object ? kImportDone : kImportUnsupported;
  }

 private:
  std::vector<certValue> values_;
  tokra::DuplicateQuestion ask_;
  bool declined_ = false;
};
