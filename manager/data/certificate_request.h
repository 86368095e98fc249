// SPDX-License-Identifier: Apache-2.0
// PKCS #10 certificate requests for a key pair on the token, signed by the token.
#pragma once

#include <string>
#include <vector>

#include "token_signature.h"

namespace tokra {

struct SubjectField {
  std::string name;   // OpenSSL's short or long name or a dotted OID: "CN", "O", "emailAddress"
  std::string value;  // UTF-8
};

// The step that failed; kNone when the request was made.
enum class RequestStep { kNone, kSubject, kPublicKey, kEncoding, kSign, kVerify };

struct CertificateRequest {
  RequestStep failed = RequestStep::kNone;
  CK_RV rv = CKR_OK;  // the token's answer when signing failed
  std::vector<unsigned char> der;
  std::string pem;  // "-----BEGIN CERTIFICATE REQUEST-----"
};

// A request for `publicKey` (an RSA key, the token key pair's public half) naming the
// subject's fields in order; the token signs it through `sign`, and the request is kept
// only when its signature verifies with `publicKey`.
CertificateRequest MakeCertificateRequest(const std::vector<SubjectField>& subject, EVP_PKEY& publicKey,
                                          SignatureScheme scheme, const SignCallback& sign);

}  // namespace tokra
