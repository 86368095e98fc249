// SPDX-License-Identifier: Apache-2.0
// The PKCS #1 encodings the host adds to or takes off the card's bare RSA
// function: DigestInfo, EMSA-PSS, and the checks of decrypted blocks.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "common/secret_bytes.h"
#include "crypto/hash_algorithms.h"

namespace tkrvx {

using ByteView = std::span<const CK_BYTE>;

// The bit length of a big-endian number.
size_t BitLength(ByteView number);

std::vector<CK_BYTE> DigestInfo(const HashAlgorithm& hash, ByteView value);

// EMSA-PSS of a message hash for a modulus of modulusBits bits, with a given
// salt, in a block of the modulus length (a leading zero byte where the
// encoding is a byte shorter). False when the salt does not fit.
bool EncodePss(const HashAlgorithm& hash, const HashAlgorithm& mgf, ByteView messageHash, ByteView salt,
               size_t modulusBits, std::vector<CK_BYTE>& block);
// The largest salt EMSA-PSS fits with that hash and modulus; negative when
// not even an empty one fits.
long MaxPssSalt(const HashAlgorithm& hash, size_t modulusBits);

// The message of a decrypted block of the modulus length. Every kind of bad
// block gives false, by the same path and in the same time.
bool DecodePkcs1Block(ByteView block, SecretBytes& message);
bool DecodeOaepBlock(ByteView block, const HashAlgorithm& hash, const HashAlgorithm& mgf, ByteView label,
                     SecretBytes& message);

// Whether a big-endian number of the modulus length is below the modulus.
bool BelowModulus(ByteView number, ByteView modulus);

}  // namespace tkrvx
