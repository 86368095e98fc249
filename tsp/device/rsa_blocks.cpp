// SPDX-License-Identifier: Apache-2.0
// The classic OpenSSL padding functions produce exactly the card's block layout;
// OpenSSL 3 keeps them (deprecated) and offers no EVP form that works on a block
// without a key.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "device/rsa_blocks.h"

#include <openssl/rsa.h>

#include <climits>

namespace rsa_blocks {

namespace {
constexpr unsigned long kMaxBlock = 256;
}

bool PadForSigning(unsigned char* block, unsigned long n, const unsigned char* data, unsigned long dataLen) {
  if (n > kMaxBlock || dataLen > kMaxBlock) return false;
  return RSA_padding_add_PKCS1_type_1(block, static_cast<int>(n), data, static_cast<int>(dataLen)) == 1;
}

int UnpadDecrypted(unsigned char* out, unsigned long capacity, const unsigned char* block, unsigned long n) {
  if (n < 2 || n > kMaxBlock) return -1;
  if (capacity > INT_MAX) capacity = INT_MAX;
  // The leading zero byte is not part of what the check expects.
  return RSA_padding_check_PKCS1_type_2(out, static_cast<int>(capacity), block + 1, static_cast<int>(n - 1),
                                        static_cast<int>(n));
}

}  // namespace rsa_blocks
