// SPDX-License-Identifier: Apache-2.0
// The PKCS #1 encodings. EMSA-PSS is built here over EVP digests, so the
// salt can be given; the checks of decrypted blocks are OpenSSL's, written
// to run in constant time, which its EVP interface offers only together with
// the RSA operation the card does here.
#define OPENSSL_SUPPRESS_DEPRECATED  // the padding checks have no EVP form

#include "crypto/rsa_encoding.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <openssl/err.h>
#include <openssl/rsa.h>

namespace tkrvx {

namespace {

constexpr CK_BYTE kPssTrailer = 0xBC;

// Hash(parts...) with the digest of hash.
bool Digest(const HashAlgorithm& hash, std::initializer_list<ByteView> parts, CK_BYTE* out) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool ok = context != nullptr && EVP_DigestInit_ex(context, hash.md(), nullptr) == 1;
  for (const ByteView part : parts) ok = ok && EVP_DigestUpdate(context, part.data(), part.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(context, out, nullptr) == 1;
  EVP_MD_CTX_free(context);
  return ok;
}

// XORs MGF1(seed) into target.
bool ApplyMgf1(const HashAlgorithm& mgf, ByteView seed, std::span<CK_BYTE> target) {
  CK_BYTE block[EVP_MAX_MD_SIZE];
  for (size_t done = 0, counter = 0; done < target.size(); done += mgf.size, ++counter) {
    const CK_BYTE count[4] = {static_cast<CK_BYTE>(counter >> 24), static_cast<CK_BYTE>(counter >> 16),
                              static_cast<CK_BYTE>(counter >> 8), static_cast<CK_BYTE>(counter)};
    if (!Digest(mgf, {seed, count}, block)) return false;
    const size_t take = std::min(mgf.size, target.size() - done);
    for (size_t i = 0; i < take; ++i) target[done + i] ^= block[i];
  }
  return true;
}

// The block check's answer as a message; the error queue is left empty so
// that nothing of the failure stays behind.
bool TakeMessage(int length, SecretBytes& buffer, SecretBytes& message) {
  ERR_clear_error();
  if (length < 0) return false;
  buffer.resize(static_cast<size_t>(length));
  message = std::move(buffer);
  return true;
}

bool FitsInt(size_t size) { return size <= static_cast<size_t>(INT_MAX); }

}  // namespace

size_t BitLength(ByteView number) {
  const auto first = std::find_if(number.begin(), number.end(), [](CK_BYTE byte) { return byte != 0; });
  if (first == number.end()) return 0;
  size_t bits = 8 * static_cast<size_t>(number.end() - first);
  for (CK_BYTE top = *first; (top & 0x80) == 0; top <<= 1) --bits;
  return bits;
}

std::vector<CK_BYTE> DigestInfo(const HashAlgorithm& hash, ByteView value) {
  std::vector<CK_BYTE> info(hash.digestInfoPrefix.begin(), hash.digestInfoPrefix.end());
  info.insert(info.end(), value.begin(), value.end());
  return info;
}

long MaxPssSalt(const HashAlgorithm& hash, size_t modulusBits) {
  if (modulusBits < 2) return -1;
  const size_t encodedLen = (modulusBits - 1 + 7) / 8;
  return static_cast<long>(encodedLen) - static_cast<long>(hash.size) - 2;
}

bool EncodePss(const HashAlgorithm& hash, const HashAlgorithm& mgf, ByteView messageHash, ByteView salt,
               size_t modulusBits, std::vector<CK_BYTE>& block) {
  const long maxSalt = MaxPssSalt(hash, modulusBits);
  if (messageHash.size() != hash.size || maxSalt < 0 || salt.size() > static_cast<size_t>(maxSalt)) return false;
  const size_t encodedBits = modulusBits - 1;
  const size_t encodedLen = (encodedBits + 7) / 8;
  const size_t blockLen = (modulusBits + 7) / 8;
  block.assign(blockLen, 0);
  const std::span<CK_BYTE> encoded(block.data() + (blockLen - encodedLen), encodedLen);

  // EM = maskedDB || H || BC, DB = PS || 01 || salt, H = Hash(8 zero bytes || mHash || salt).
  const size_t dbLen = encodedLen - hash.size - 1;
  const std::span<CK_BYTE> db = encoded.first(dbLen);
  CK_BYTE* const h = encoded.data() + dbLen;
  const CK_BYTE zeros[8] = {};
  if (!Digest(hash, {zeros, messageHash, salt}, h)) return false;
  db[dbLen - salt.size() - 1] = 0x01;
  std::copy(salt.begin(), salt.end(), db.end() - static_cast<ptrdiff_t>(salt.size()));
  if (!ApplyMgf1(mgf, ByteView(h, hash.size), db)) return false;
  db[0] &= static_cast<CK_BYTE>(0xFF >> (8 * encodedLen - encodedBits));
  encoded[encodedLen - 1] = kPssTrailer;
  return true;
}

bool DecodePkcs1Block(ByteView block, SecretBytes& message) {
  if (!FitsInt(block.size())) return false;
  SecretBytes buffer(block.size());
  const int size = static_cast<int>(block.size());
  return TakeMessage(RSA_padding_check_PKCS1_type_2(buffer.data(), size, block.data(), size, size), buffer, message);
}

bool DecodeOaepBlock(ByteView block, const HashAlgorithm& hash, const HashAlgorithm& mgf, ByteView label,
                     SecretBytes& message) {
  if (!FitsInt(block.size()) || !FitsInt(label.size())) return false;
  SecretBytes buffer(block.size());
  const int size = static_cast<int>(block.size());
  return TakeMessage(RSA_padding_check_PKCS1_OAEP_mgf1(buffer.data(), size, block.data(), size, size, label.data(),
                                                       static_cast<int>(label.size()), hash.md(), mgf.md()),
                     buffer, message);
}

bool BelowModulus(ByteView number, ByteView modulus) {
  return number.size() == modulus.size() && std::memcmp(number.data(), modulus.data(), number.size()) < 0;
}

}  // namespace tkrvx
