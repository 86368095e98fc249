// SPDX-License-Identifier: Apache-2.0
#include "impcer.h"

// Decode fills certificate_ through DecodeWith, given a DER and a PEM reader; StoreDecoded then
// stores that one certificate.
int CImportCer::Decode(const CertificateFileContent& content) {
  return DecodeWith(content, certificate_, &d2i_X509, &PEM_read_bio_X509);
}

int CImportCer::StoreDecoded(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) {
  tokra::CreatedObjects objects(p11, session);
  return StoreCertificate(objects, certificate_.get());
}
