// SPDX-License-Identifier: Apache-2.0
// Token objects made from files, with the attributes a module stores for them: an X.509
// certificate, an RSA key pair (private and public key object) and a data object.
// The p11sim tool puts them on a token; tests create them through C_CreateObject.
#pragma once

#include "module/object_rules.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <optional>
#include <string>

namespace p11sim {

// A certificate from DER or PEM bytes; null when it is neither.
X509* ParseCertificate(const Bytes& bytes);
// An unencrypted private key from DER or PEM bytes; null when it is neither.
EVP_PKEY* ParsePrivateKey(const Bytes& bytes);

// An object ID for the key: the lower-case hexadecimal SHA-1 of its public key bits, as
// text so that it holds no zero byte.
Bytes KeyId(const EVP_PKEY* key);

AttributeList CertificateAttributes(const X509* certificate, const Bytes& id, const std::string& label);
// The private key object, then the public key object, of an RSA key; nothing for other
// key types. `subject` is the DER subject name of the key's certificate (may be empty).
std::optional<std::pair<AttributeList, AttributeList>> RsaKeyPairAttributes(const EVP_PKEY* key, const Bytes& id,
                                                                            const std::string& label,
                                                                            const Bytes& subject);
AttributeList DataAttributes(const std::string& label, const std::string& application, const Bytes& value,
                             bool isPrivate);

// The subject's first commonName as UTF-8, or an empty text.
std::string CommonName(const X509* certificate);
// The DER subject name.
Bytes SubjectDer(const X509* certificate);

}  // namespace p11sim
