// SPDX-License-Identifier: Apache-2.0
// One DER certificate decoded by OpenSSL, and the owning handles the data layer shares.
#pragma once

#include <memory>
#include <span>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace tokra {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The certificate when the bytes are exactly one DER certificate (trailing bytes refused,
// so that what is shown is all that is stored); null otherwise.
X509Ptr DecodeCertificate(std::span<const unsigned char> der);

}  // namespace tokra
