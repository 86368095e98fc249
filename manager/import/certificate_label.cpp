#include "certificate_label.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>

namespace {

// The UTF-8 text of the first entry of `nid` in `name`; false when there is none or it
// cannot be converted.
bool FirstEntryText(const X509_NAME* name, int nid, std::string& out) {
  if (name == nullptr) return false;
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return false;
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  if (value == nullptr) return false;
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return false;
  out.assign(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return true;
}

bool EitherEntryText(const X509_NAME* name, int first, int second, std::string& out) {
  return FirstEntryText(name, first, out) || FirstEntryText(name, second, out);
}

}  // namespace

int MakeCertificateLabel(const X509* certificate, std::string& text) {
  text.clear();
  if (certificate == nullptr) return 1;
  std::string part;
  if (!EitherEntryText(X509_get_subject_name(certificate), NID_commonName, NID_organizationName, part)) {
    return 1;
  }
  text = part + "'s ";
  if (!EitherEntryText(X509_get_issuer_name(certificate), NID_organizationName, NID_commonName, part)) {
    return 1;
  }
  text += part + " ID";
  return 0;
}
