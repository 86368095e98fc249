// SPDX-License-Identifier: Apache-2.0
// Reading certificates and public keys from token objects for the object menu's exports.
#include "data/object_export.h"

#include <array>

#include "data/export_formats.h"
#include "token/object_operations.h"

namespace tokra {

// Turns a listed object into exportable data in layers: the certificate's DER comes from the
// token, a public key comes from that DER or from a key object's modulus and exponent, and the
// export text is made from either. Each layer reads the token again through the given session and
// passes failure up as an empty result, so callers need only test the final one.
std::optional<std::vector<unsigned char>> ReadCertificateDer(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session,
                                                             const ObjectEntry& entry) {
  std::vector<unsigned char> der;
  if (entry.objectClass != CKO_CERTIFICATE || !ReadAttributeValue(p11, session, entry.objectHandle, CKA_VALUE, der)) {
    return std::nullopt;
  }
  return der;
}

EvpPkeyPtr ReadPublicKey(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const ObjectEntry& entry) {
  if (entry.objectClass == CKO_CERTIFICATE) {
    const auto der = ReadCertificateDer(p11, session, entry);
    if (der) return CertificatePublicKey(*der);
  } else if (entry.objectClass == CKO_PUBLIC_KEY) {
    // The order matters: the values come back by position and are passed on as modulus, then
    // exponent.
    constexpr std::array<CK_ATTRIBUTE_TYPE, 2> kTypes{CKA_MODULUS, CKA_PUBLIC_EXPONENT};
    std::vector<std::vector<CK_BYTE>> values;
    if (ReadAttributeValues(p11, session, entry.objectHandle, kTypes, values) && values.size() == kTypes.size()) {
      return RsaPublicKey(values[0], values[1]);
    }
  }
  // Reached by other classes and by either kind of object whose values could not be read. The
  // deleter is a function pointer, so even an empty result has to name it.
  return EvpPkeyPtr(nullptr, &EVP_PKEY_free);
}

std::optional<std::string> MakeExportText(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const ObjectEntry& entry,
                                          ExportText text) {
  if (text == ExportText::kCertificatePem) {
    const auto der = ReadCertificateDer(p11, session, entry);
    return der ? CertificatePem(*der) : std::nullopt;
  }
  // Both remaining formats start from the same key, so a certificate can be exported as a PEM or
  // OpenSSH public key too.
  const EvpPkeyPtr key = ReadPublicKey(p11, session, entry);
  if (!key) return std::nullopt;
  if (text == ExportText::kPublicKeyPem) return PublicKeyPem(*key);
  // A label that cannot be a comment costs the comment, not the export.
  const std::optional<std::string> line = AuthorizedKeysLine(*key, entry.label);
  return line ? line : AuthorizedKeysLine(*key, {});
}

}  // namespace tokra
