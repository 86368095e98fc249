// SPDX-License-Identifier: Apache-2.0
// The RSA public-key operations, done on the host with OpenSSL: nothing
// secret is involved, so the card's time is not spent on them.
#pragma once

#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <p11-kit/pkcs11.h>

#include "crypto/hash_algorithms.h"
#include "crypto/rsa_encoding.h"

namespace tkrvx {

struct EvpKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyFree>;

// Null when the numbers make no RSA key.
EvpKey RsaPublicKey(ByteView modulus, ByteView exponent);

// How a public-key operation pads: the PKCS #1 scheme, and for PSS and OAEP
// the digests and the salt length or label.
struct HostPadding {
  int padding = 0;  // RSA_PKCS1_PADDING, RSA_NO_PADDING, RSA_PKCS1_PSS_PADDING, RSA_PKCS1_OAEP_PADDING
  const HashAlgorithm* hash = nullptr;
  const HashAlgorithm* mgf = nullptr;
  int saltLength = 0;
  ByteView label;
};

// Whether signature is a valid one of data (the encoded message's input:
// a block of the modulus length for raw RSA, the hash for PSS).
bool HostVerify(EVP_PKEY* key, const HostPadding& padding, ByteView data, ByteView signature);
// The ciphertext of data, of the modulus length; false when OpenSSL refuses.
bool HostEncrypt(EVP_PKEY* key, const HostPadding& padding, ByteView data, std::vector<CK_BYTE>& ciphertext);

}  // namespace tkrvx
