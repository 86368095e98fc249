// SPDX-License-Identifier: Apache-2.0
// The facts a certificate window shows, taken from the DER by OpenSSL, and the certificate's
// issuer chain among the token's certificates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tokra {

enum class ValidityState { kValid, kExpired, kNotYetValid };

struct BasicConstraints {
  bool ca = false;
  std::optional<std::int64_t> pathLength;  // absent when the certificate sets no limit
};

struct CertificateDetails {
  std::vector<std::string> subject;  // one "<short name>=<UTF-8 value>" per attribute, in DER order
  std::vector<std::string> issuer;
  std::string serial;         // upper-case hex bytes, as `openssl x509 -serial`
  std::time_t notBefore = 0;  // UTC
  std::time_t notAfter = 0;
  ValidityState validity = ValidityState::kValid;
  std::string keyAlgorithm;  // OpenSSL's key type name: "RSA", "EC", …
  int keyBits = 0;
  std::vector<std::string> keyUsage;          // RFC 5280 names, in bit order; empty without the extension
  std::vector<std::string> extendedKeyUsage;  // OpenSSL's short names, dotted OIDs for unknown ones
  std::vector<std::string> subjectAltNames;   // as OpenSSL prints them: "DNS:…", "email:…", "IP Address:…"
  std::optional<BasicConstraints> basicConstraints;
  std::string sha1Fingerprint;  // "AB:CD:…", as `openssl x509 -fingerprint`
  std::string sha256Fingerprint;
};

// Null when the bytes are not exactly one DER certificate or an extension present cannot be
// decoded; `now` decides the validity state.
std::optional<CertificateDetails> ReadCertificateDetails(std::span<const unsigned char> der, std::time_t now);

// The longest chain followed, however many certificates the token holds.
inline constexpr std::size_t kMaxChainLength = 16;

enum class ChainEnd {
  kSelfSigned,     // reached a certificate that issued and signed itself
  kIssuerMissing,  // no certificate of the list names and signs the last one
  kLoop,           // the next issuer is already in the chain
  kTooLong,        // kMaxChainLength issuers and still no self-signed one
};

struct IssuerChain {
  std::vector<std::size_t> issuers;  // indices into the list, nearest issuer first
  ChainEnd end = ChainEnd::kIssuerMissing;
};

// Follows issuer to subject from certificates[start], taking a candidate only when its key
// verifies the signature. Undecodable list entries are never issuers; an undecodable start
// has no issuers and ends with kIssuerMissing.
IssuerChain FindIssuerChain(std::span<const std::vector<unsigned char>> certificates, std::size_t start);

}  // namespace tokra
