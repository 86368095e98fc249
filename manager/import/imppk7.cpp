// SPDX-License-Identifier: Apache-2.0
#include "imppk7.h"

#include "import_result.h"

namespace {

// The certificate list of signed or signed-and-enveloped data; null for other types.
const STACK_OF(X509) * BundleCertificates(const PKCS7* bundle) {
  // `d` is a union whose valid member depends on the type, so the type is tested before the
  // pointer is read. The content itself can be absent, hence the null checks.
  if (PKCS7_type_is_signed(bundle)) return bundle->d.sign != nullptr ? bundle->d.sign->cert : nullptr;
  if (PKCS7_type_is_signedAndEnveloped(bundle)) {
    return bundle->d.signed_and_enveloped != nullptr ? bundle->d.signed_and_enveloped->cert : nullptr;
  }
  return nullptr;
}

}  // namespace

int CImportP7::Decode(const CertificateFileContent& content) {
  return DecodeWith(content, bundle_, &d2i_PKCS7, &PEM_read_bio_PKCS7);
}

int CImportP7::StoreDecoded(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) {
  const STACK_OF(X509)* certificates = BundleCertificates(bundle_.get());
  if (certificates == nullptr) return kImportUnsupported;
  tokra::CreatedObjects created(p11, session);
  // One CreatedObjects serves the whole loop, so a failure at the third certificate can undo the
  // first two. An empty list skips the loop and counts as done.
  for (int i = 0; i < sk_X509_num(certificates); ++i) {
    const int rv = StoreCertificate(created, sk_X509_value(certificates, i));
    if (rv != kImportDone) {
      created.DestroyCreated();
      return rv;
    }
  }
  return kImportDone;
}
