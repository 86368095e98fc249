// SPDX-License-Identifier: Apache-2.0
// Certificates and public keys in the text formats other programs read: PEM and OpenSSH.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "der_certificate.h"

namespace tokra {

// The largest RSA modulus taken from a token object, in bytes (16384 bits).
inline constexpr std::size_t kMaxExportModulusLength = 2048;

// "-----BEGIN CERTIFICATE-----" PEM of one DER certificate, as `openssl x509 -outform PEM`.
std::optional<std::string> CertificatePem(std::span<const unsigned char> der);

// The public key of a certificate, or an RSA key from its CKA_MODULUS and
// CKA_PUBLIC_EXPONENT (big-endian, leading zeros allowed); null when unusable.
EvpPkeyPtr CertificatePublicKey(std::span<const unsigned char> certificateDer);
EvpPkeyPtr RsaPublicKey(std::span<const unsigned char> modulus, std::span<const unsigned char> exponent);

// "-----BEGIN PUBLIC KEY-----" PEM of the SubjectPublicKeyInfo, as `openssl pkey -pubout`.
std::optional<std::string> PublicKeyPem(const EVP_PKEY& key);

// One authorized_keys line, "ssh-rsa <base64> <comment>" and a line end; RSA keys only.
// An empty comment leaves it out; a comment holding a line break is refused.
std::optional<std::string> AuthorizedKeysLine(const EVP_PKEY& key, std::string_view comment);

}  // namespace tokra
