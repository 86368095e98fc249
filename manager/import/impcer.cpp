#include "impcer.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include "import_result.h"

int CImportCer::Decode(const CertificateFileContent& content) {
  if (content.der) {
    const unsigned char* cursor = content.bytes.data();
    certificate_.reset(d2i_X509(nullptr, &cursor, static_cast<long>(content.bytes.size())));
  } else {
    BIO* text = BIO_new_mem_buf(content.bytes.data(), static_cast<int>(content.bytes.size()));
    if (text == nullptr) return kImportNoSpace;
    certificate_.reset(PEM_read_bio_X509(text, nullptr, nullptr, nullptr));
    BIO_free(text);
  }
  return certificate_ ? kImportDone : kImportUnsupported;
}

int CImportCer::StoreDecoded(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) {
  CK_OBJECT_HANDLE handle = 0;
  return StoreCertificate(p11, session, certificate_.get(), handle);
}
