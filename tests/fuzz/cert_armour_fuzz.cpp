// SPDX-License-Identifier: Apache-2.0
// Certificate files as the X.509 and PKCS#7 importers read them: kind detection, the
// text armour rewriting, and the decoders the importers hand the result to.
#include <cstddef>
#include <cstdint>

#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "fuzz_file.h"
#include "import/cert_file.h"

namespace {

void Decode(const CertificateFileContent& content) {
  const unsigned char* cursor = content.bytes.data();
  if (content.der) {
    X509_free(d2i_X509(nullptr, &cursor, static_cast<long>(content.bytes.size())));
    cursor = content.bytes.data();
    PKCS7_free(d2i_PKCS7(nullptr, &cursor, static_cast<long>(content.bytes.size())));
    return;
  }
  BIO* text = BIO_new_mem_buf(content.bytes.data(), static_cast<int>(content.bytes.size()));
  X509_free(PEM_read_bio_X509(text, nullptr, nullptr, nullptr));
  BIO_free(text);
  text = BIO_new_mem_buf(content.bytes.data(), static_cast<int>(content.bytes.size()));
  PKCS7_free(PEM_read_bio_PKCS7(text, nullptr, nullptr, nullptr));
  BIO_free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file;
  CertificateFileContent content;
  if (tokra::LoadCertificateFile(file.Write(data, size), 1 << 20, content) == 0) Decode(content);
  return 0;
}
