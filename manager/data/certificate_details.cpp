// SPDX-License-Identifier: Apache-2.0
// Certificate facts and issuer chains, decoded and checked by OpenSSL.
#include "certificate_details.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <openssl/bio.h>
#include <openssl/x509v3.h>

#include "der_certificate.h"

namespace tokra {
namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Turns a DER certificate into displayable facts and follows issuers through a list of
// certificates. The small readers each take one fact from OpenSSL and report failure as an empty
// optional or false. ReadCertificateDetails gathers them and returns nothing if one fails, so a
// caller never sees a half-filled record. FindIssuerChain works apart from those readers and
// relies on SignedBy, which compares names and verifies a signature.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// RFC 5280's KeyUsage bits with OpenSSL's flag for each, in the extension's bit order.
struct UsageName {
  uint32_t flag;
  const char* name;
};
constexpr std::array<UsageName, 9> kKeyUsages = {{{KU_DIGITAL_SIGNATURE, "digitalSignature"},
                                                  {KU_NON_REPUDIATION, "nonRepudiation"},
                                                  {KU_KEY_ENCIPHERMENT, "keyEncipherment"},
                                                  {KU_DATA_ENCIPHERMENT, "dataEncipherment"},
                                                  {KU_KEY_AGREEMENT, "keyAgreement"},
                                                  {KU_KEY_CERT_SIGN, "keyCertSign"},
                                                  {KU_CRL_SIGN, "cRLSign"},
                                                  {KU_ENCIPHER_ONLY, "encipherOnly"},
                                                  {KU_DECIPHER_ONLY, "decipherOnly"}}};

// The data pointer refers to the BIO's own buffer, so the text is copied out before the BIO is
// freed. Length 0 is valid and gives an empty string; a null pointer is a failure only with a
// positive length.
std::optional<std::string> BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  if (length < 0 || (length > 0 && data == nullptr)) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(length));
}

// OpenSSL's short name for the object, or its dotted OID when OpenSSL knows none.
std::optional<std::string> ObjectName(const ASN1_OBJECT* object) {
  const int nid = OBJ_obj2nid(object);
  if (nid != NID_undef) return OBJ_nid2sn(nid);
  char dotted[128];
  const int length = OBJ_obj2txt(dotted, sizeof dotted, object, 1);
  // OBJ_obj2txt returns the full length even when it had to cut the text. With 128 bytes including
  // the terminator, 127 characters fit, and a result of 128 or more means truncation and is
  // refused.
  if (length <= 0 || length >= static_cast<int>(sizeof dotted)) return std::nullopt;
  return std::string(dotted, static_cast<std::size_t>(length));
}

// One attribute that cannot be converted or named fails the whole name, so that no partial name is
// shown.
std::optional<std::vector<std::string>> NameLines(const X509_NAME* name) {
  std::vector<std::string> lines;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    unsigned char* utf8 = nullptr;
    // Converts whichever ASN.1 string type the attribute has and allocates the buffer. The length
    // is passed on because the value may contain zero bytes.
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (length < 0) return std::nullopt;
    std::string value(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    // Freed before the attribute's type is looked up, so the early return below cannot leak it.
    OPENSSL_free(utf8);
    std::optional<std::string> field = ObjectName(X509_NAME_ENTRY_get_object(entry));
    if (!field) return std::nullopt;
    lines.push_back(*field + "=" + value);
  }
  return lines;
}

// Whole bytes are written, two digits each: serial 10 becomes "0A" and 4660 becomes "1234".
std::optional<std::string> SerialHex(const X509& certificate) {
  BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || i2a_ASN1_INTEGER(bio.get(), X509_get0_serialNumber(&certificate)) <= 0) return std::nullopt;
  return BioText(bio.get());
}

std::optional<std::time_t> UtcTime(const ASN1_TIME* time) {
  std::tm parts{};
  // The null test matters because ASN1_TIME_to_tm takes null to mean the current time.
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  // timegm reads the parts as UTC; mktime would shift them by the local time zone.
  return timegm(&parts);
}

// Hashes the whole DER certificate. Byte 0xAB gives index 10 and then 11, so "AB"; the 20 bytes of
// SHA-1 make 40 digits and 19 colons, 59 characters.
std::optional<std::string> Fingerprint(const X509& certificate, const EVP_MD* digest) {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(&certificate, digest, bytes, &length) != 1) return std::nullopt;
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    if (i != 0) text += ':';
    text += kHexDigits[bytes[i] >> 4];
    text += kHexDigits[bytes[i] & 0x0F];
  }
  return text;
}

// The decoded extension, null when absent; false when present but not decodable or twice.
template <typename T, void (*Free)(T*)>
bool Extension(const X509& certificate, int nid, std::unique_ptr<T, decltype(Free)>& value) {
  // OpenSSL sets this to -1 when the extension is absent, -2 when it occurs more than once, and 0
  // or 1 when it was found once. A null value is therefore acceptable only together with -1.
  int critical = -1;
  value.reset(static_cast<T*>(X509_get_ext_d2i(&certificate, nid, &critical, nullptr)));
  return critical == -1 || value != nullptr;
}

bool ReadExtendedKeyUsage(const X509& certificate, std::vector<std::string>& names) {
  std::unique_ptr<EXTENDED_KEY_USAGE, decltype(&EXTENDED_KEY_USAGE_free)> usage(nullptr, &EXTENDED_KEY_USAGE_free);
  if (!Extension<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>(certificate, NID_ext_key_usage, usage)) return false;
  // An absent extension counts as zero entries, so it succeeds with an empty list.
  const int count = usage ? sk_ASN1_OBJECT_num(usage.get()) : 0;
  for (int i = 0; i < count; ++i) {
    std::optional<std::string> name = ObjectName(sk_ASN1_OBJECT_value(usage.get(), i));
    if (!name) return false;
    names.push_back(std::move(*name));
  }
  return true;
}

bool ReadSubjectAltNames(const X509& certificate, std::vector<std::string>& names) {
  std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)> altNames(nullptr, &GENERAL_NAMES_free);
  if (!Extension<GENERAL_NAMES, GENERAL_NAMES_free>(certificate, NID_subject_alt_name, altNames)) return false;
  const int count = altNames ? sk_GENERAL_NAME_num(altNames.get()) : 0;
  for (int i = 0; i < count; ++i) {
    // Each name gets a new BIO, so its text does not include the names before it.
    BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || GENERAL_NAME_print(bio.get(), sk_GENERAL_NAME_value(altNames.get(), i)) != 1) return false;
    std::optional<std::string> text = BioText(bio.get());
    if (!text) return false;
    names.push_back(std::move(*text));
  }
  return true;
}

// The result is assigned only after the path length has been checked. An absent extension succeeds
// and leaves it empty, and a path length of 0 is kept as a real limit, distinct from no limit.
bool ReadBasicConstraints(const X509& certificate, std::optional<BasicConstraints>& constraints) {
  std::unique_ptr<BASIC_CONSTRAINTS, decltype(&BASIC_CONSTRAINTS_free)> value(nullptr, &BASIC_CONSTRAINTS_free);
  if (!Extension<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>(certificate, NID_basic_constraints, value)) return false;
  if (!value) return true;
  BasicConstraints read;
  read.ca = value->ca != 0;
  if (value->pathlen != nullptr) {
    int64_t length = 0;
    if (ASN1_INTEGER_get_int64(&length, value->pathlen) != 1 || length < 0) return false;
    read.pathLength = length;
  }
  constraints = read;
  return true;
}

void ReadKeyUsage(X509& certificate, std::vector<std::string>& names) {
  // Without the extension X509_get_key_usage returns all bits set, which would list all nine
  // usages. With it, bits 0x06 give "keyCertSign" and then "cRLSign".
  if ((X509_get_extension_flags(&certificate) & EXFLAG_KUSAGE) == 0) return;
  const uint32_t bits = X509_get_key_usage(&certificate);
  for (const UsageName& usage : kKeyUsages)
    if ((bits & usage.flag) != 0) names.emplace_back(usage.name);
}

// Comparing names first spares the costly signature check for most candidates. Passing the same
// certificate twice tests whether it is self-signed.
bool SignedBy(X509& certificate, X509& issuer) {
  if (X509_NAME_cmp(X509_get_issuer_name(&certificate), X509_get_subject_name(&issuer)) != 0) return false;
  EVP_PKEY* key = X509_get0_pubkey(&issuer);
  // X509_verify can also return a negative error, so only 1 counts. The key is borrowed from the
  // issuer and must not be freed.
  return key != nullptr && X509_verify(&certificate, key) == 1;
}

}  // namespace

std::optional<CertificateDetails> ReadCertificateDetails(std::span<const unsigned char> der, std::time_t now) {
  const X509Ptr certificate = DecodeCertificate(der);
  // Asking for the flags also makes OpenSSL parse and cache the extensions; EXFLAG_INVALID reports
  // that this went wrong.
  if (!certificate || (X509_get_extension_flags(certificate.get()) & EXFLAG_INVALID) != 0) return std::nullopt;
  X509& cert = *certificate;
  CertificateDetails details;
  auto subject = NameLines(X509_get_subject_name(&cert));
  auto issuer = NameLines(X509_get_issuer_name(&cert));
  auto serial = SerialHex(cert);
  auto notBefore = UtcTime(X509_get0_notBefore(&cert));
  auto notAfter = UtcTime(X509_get0_notAfter(&cert));
  auto sha1 = Fingerprint(cert, EVP_sha1());
  auto sha256 = Fingerprint(cert, EVP_sha256());
  const EVP_PKEY* key = X509_get0_pubkey(&cert);
  // All optionals are tested here, before they are dereferenced below.
  if (!subject || !issuer || !serial || !notBefore || !notAfter || !sha1 || !sha256 || key == nullptr)
    return std::nullopt;
  if (!ReadExtendedKeyUsage(cert, details.extendedKeyUsage) || !ReadSubjectAltNames(cert, details.subjectAltNames) ||
      !ReadBasicConstraints(cert, details.basicConstraints))
    return std::nullopt;
  ReadKeyUsage(cert, details.keyUsage);
  details.subject = std::move(*subject);
  details.issuer = std::move(*issuer);
  details.serial = std::move(*serial);
  details.notBefore = *notBefore;
  details.notAfter = *notAfter;
  // Both limits are inclusive: for 100 to 200, a now of 99 is not yet valid, 100 and 200 are
  // valid, and 201 is expired.
  details.validity = now < *notBefore  ? ValidityState::kNotYetValid
                     : now > *notAfter ? ValidityState::kExpired
                                       : ValidityState::kValid;
  const char* type = EVP_PKEY_get0_type_name(key);
  // If OpenSSL gives no type name, the short name of the key's base id is used.
  details.keyAlgorithm = type != nullptr ? type : OBJ_nid2sn(EVP_PKEY_get_base_id(key));
  details.keyBits = EVP_PKEY_get_bits(key);
  details.sha1Fingerprint = std::move(*sha1);
  details.sha256Fingerprint = std::move(*sha256);
  return details;
}

IssuerChain FindIssuerChain(std::span<const std::vector<unsigned char>> certificates, std::size_t start) {
  IssuerChain chain;
  if (start >= certificates.size()) return chain;
  std::vector<X509Ptr> decoded;
  decoded.reserve(certificates.size());
  // An undecodable entry keeps its place as null, so positions here match the caller's list and
  // can be returned as indices.
  for (const auto& der : certificates) decoded.push_back(DecodeCertificate(der));
  if (!decoded[start]) return chain;
  std::size_t current = start;
  // A self-signed start ends at once with no issuers.
  while (!SignedBy(*decoded[current], *decoded[current])) {
    // Tested after the self-signed check, so a chain whose 16th issuer is self-signed still ends
    // as kSelfSigned; otherwise it stops with 16 issuers.
    if (chain.issuers.size() == kMaxChainLength) {
      chain.end = ChainEnd::kTooLong;
      return chain;
    }
    std::optional<std::size_t> next;
    // The first match in list order is taken, and the search does not come back to try another.
    // The current certificate is skipped because it has just failed the self-signed test.
    for (std::size_t i = 0; i < decoded.size() && !next; ++i)
      if (i != current && decoded[i] && SignedBy(*decoded[current], *decoded[i])) next = i;
    if (!next) {
      chain.end = ChainEnd::kIssuerMissing;
      return chain;
    }
    // The start is not in issuers and needs its own comparison. If 0 and 1 issued each other,
    // starting at 0 adds 1, then finds 0 again and ends as kLoop with issuers {1}.
    if (*next == start || std::find(chain.issuers.begin(), chain.issuers.end(), *next) != chain.issuers.end()) {
      chain.end = ChainEnd::kLoop;
      return chain;
    }
    chain.issuers.push_back(*next);
    current = *next;
  }
  chain.end = ChainEnd::kSelfSigned;
  return chain;
}

}  // namespace tokra
