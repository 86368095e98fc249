// SPDX-License-Identifier: Apache-2.0
#include "pin_hash.h"

#include "text_codec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

namespace p11sim {

namespace {

constexpr int kIterations = 2048;
constexpr size_t kSaltLen = 16;
constexpr size_t kHashLen = 32;
// Bounds the work that a stored count can demand of one PIN check.
constexpr int kMaxIterations = 1 << 20;
constexpr char kScheme[] = "pbkdf2-sha256";

bool Derive(const uint8_t* pin, size_t pinLen, const std::vector<uint8_t>& salt, int iterations,
            std::vector<uint8_t>& hash) {
  hash.assign(kHashLen, 0);
  static const char kEmpty = 0;
  const char* password = pin ? reinterpret_cast<const char*>(pin) : &kEmpty;
  return PKCS5_PBKDF2_HMAC(password, static_cast<int>(pinLen), salt.data(), static_cast<int>(salt.size()), iterations,
                           EVP_sha256(), static_cast<int>(hash.size()), hash.data()) == 1;
}

}  // namespace

std::string HashPin(const uint8_t* pin, size_t pinLen) {
  std::vector<uint8_t> salt(kSaltLen);
  std::vector<uint8_t> hash;
  if (pinLen > INT32_MAX || RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
      !Derive(pin, pinLen, salt, kIterations, hash)) {
    return {};
  }
  return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" + HexEncode(salt) + "$" + HexEncode(hash);
}

bool PinMatches(const std::string& stored, const uint8_t* pin, size_t pinLen) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    size_t end = stored.find('$', at);
    parts.push_back(stored.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // An empty stored text yields one part, so a PIN that was never set matches nothing.
  if (parts.size() != 4 || parts[0] != kScheme || pinLen > INT32_MAX) return false;
  auto iterations = ParseNumber(parts[1]);
  auto salt = HexDecode(parts[2]);
  auto expected = HexDecode(parts[3]);
  if (!iterations || *iterations < 1 || *iterations > kMaxIterations || !salt || salt->empty() || !expected ||
      expected->size() != kHashLen) {
    return false;
  }
  std::vector<uint8_t> actual;
  // CRYPTO_memcmp reads kHashLen bytes from both sides, hence the exact size check above.
  return Derive(pin, pinLen, *salt, static_cast<int>(*iterations), actual) &&
         CRYPTO_memcmp(actual.data(), expected->data(), kHashLen) == 0;
}

}  // namespace p11sim
