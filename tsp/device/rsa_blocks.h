// SPDX-License-Identifier: Apache-2.0
// PKCS#1 v1.5 block formats applied on the host around the card's raw RSA.
#pragma once

namespace rsa_blocks {

// Signature block (type 1) of n bytes around the data; false when the data
// is longer than n - 11.
bool PadForSigning(unsigned char* block, unsigned long n, const unsigned char* data, unsigned long dataLen);

// Message inside a decrypted encryption block (type 2) of n bytes, written to
// out; its length, or -1 when the block is malformed or out is too small.
int UnpadDecrypted(unsigned char* out, unsigned long capacity, const unsigned char* block, unsigned long n);

}  // namespace rsa_blocks
