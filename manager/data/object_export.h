// SPDX-License-Identifier: Apache-2.0
// What the object menu reads from the token for a command: a certificate's DER, an
// object's public key, and the text each export writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "data/der_certificate.h"
#include "token/object_entry.h"

namespace tokra {

enum class ExportText { kCertificatePem, kPublicKeyPem, kPublicKeySsh };

// The certificate's CKA_VALUE; null for other classes or when the module refuses it.
std::optional<std::vector<unsigned char>> ReadCertificateDer(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session,
                                                             const ObjectEntry& entry);

// A certificate's key, or an RSA public key object's from its modulus and exponent; null
// for other classes or unusable values.
EvpPkeyPtr ReadPublicKey(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const ObjectEntry& entry);

// The file's text for the object; an OpenSSH line carries the object's label as its
// comment when the label is one line.
std::optional<std::string> MakeExportText(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const ObjectEntry& entry,
                                          ExportText text);

}  // namespace tokra
