// SPDX-License-Identifier: Apache-2.0
#include "certificate_label.h"

#include <climits>
#include <memory>

#include <openssl/asn1.h>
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

int LabelFromNames(const X509_NAME* subject, const X509_NAME* issuer, std::string& text) {
  text.clear();
  std::string part;
  if (!EitherEntryText(subject, NID_commonName, NID_organizationName, part)) return 1;
  text = part + "'s ";
  if (!EitherEntryText(issuer, NID_organizationName, NID_commonName, part)) return 1;
  text += part + " ID";
  return 0;
}

// A DER element's header; `next` moves to its content, which must fit in `remaining`.
struct DerReader {
  const unsigned char* next;
  long remaining;

  bool Header(int& tag, int& tagClass, long& length) {
    const unsigned char* content = next;
    const int flags = ASN1_get_object(&content, &length, &tag, &tagClass, remaining);
    if ((flags & 0x80) != 0 || flags == (V_ASN1_CONSTRUCTED | 1)) return false;  // broken or indefinite length
    remaining -= content - next;
    next = content;
    return length <= remaining;
  }
  bool Enter(int wantedTag) {
    int tag = 0, tagClass = 0;
    long length = 0;
    if (!Header(tag, tagClass, length) || tag != wantedTag || tagClass != V_ASN1_UNIVERSAL) return false;
    remaining = length;
    return true;
  }
  void Skip(long length) {
    next += length;
    remaining -= length;
  }
  // The next element, which must have the tag, decoded as a name; or skipped when `name` is null.
  bool Element(int wantedTag, X509_NAME** name) {
    const unsigned char* start = next;
    int tag = 0, tagClass = 0;
    long length = 0;
    if (!Header(tag, tagClass, length) || tag != wantedTag || tagClass != V_ASN1_UNIVERSAL) return false;
    Skip(length);
    if (name == nullptr) return true;
    *name = d2i_X509_NAME(nullptr, &start, next - start);
    return *name != nullptr;
  }
};

using NamePtr = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;

// Issuer and subject of a DER certificate, read without decoding the rest: decoding the
// public key costs more than everything else a label needs.
bool ReadNames(const certValue& der, NamePtr& issuer, NamePtr& subject) {
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return false;
  DerReader reader{der.data(), static_cast<long>(der.size())};
  if (!reader.Enter(V_ASN1_SEQUENCE) || !reader.Enter(V_ASN1_SEQUENCE)) return false;
  DerReader version = reader;
  int tag = 0, tagClass = 0;
  long length = 0;
  if (version.Header(tag, tagClass, length) && tagClass == V_ASN1_CONTEXT_SPECIFIC && tag == 0) {
    version.Skip(length);
    reader = version;
  }
  X509_NAME* issuerName = nullptr;
  X509_NAME* subjectName = nullptr;
  const bool read = reader.Element(V_ASN1_INTEGER, nullptr) && reader.Element(V_ASN1_SEQUENCE, nullptr) &&
                    reader.Element(V_ASN1_SEQUENCE, &issuerName) && reader.Element(V_ASN1_SEQUENCE, nullptr) &&
                    reader.Element(V_ASN1_SEQUENCE, &subjectName);
  issuer.reset(issuerName);
  subject.reset(subjectName);
  return read;
}

}  // namespace

int MakeCertificateLabel(const X509* certificate, std::string& text) {
  if (certificate == nullptr) {
    text.clear();
    return 1;
  }
  return LabelFromNames(X509_get_subject_name(certificate), X509_get_issuer_name(certificate), text);
}

int MakeCertificateLabel(const certValue& der, std::string& text) {
  NamePtr issuer(nullptr, &X509_NAME_free);
  NamePtr subject(nullptr, &X509_NAME_free);
  if (!ReadNames(der, issuer, subject)) {
    text.clear();
    return 1;
  }
  return LabelFromNames(subject.get(), issuer.get(), text);
}
