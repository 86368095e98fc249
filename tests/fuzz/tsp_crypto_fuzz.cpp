// SPDX-License-Identifier: Apache-2.0
// Key and cipher operations against card replies from the fuzzer: RSA
// decryption with padding removal over several blocks, key generation, the
// chunked block ciphers, random numbers, serial number and OEM id.
#include <cstddef>
#include <cstdint>

#include "scripted_token.h"

namespace {

void RunScript(TSP_HANDLE token) {
  TSPChangeToPKIApp(token);

  // 256 bytes are one, two or four blocks, whatever modulus length the card claims.
  uint8_t in[512] = {};
  uint8_t out[512];
  uint32_t length = sizeof out;
  TSPDecrypt(token, 0, TSP_MECH_RSA_PKCS, in, 256, out, &length);
  length = sizeof out;
  TSPDecrypt(token, 1, TSP_MECH_RSA_X_509, in, 128, out, &length);

  uint8_t modulus[256];
  uint8_t exponent[8];
  _TSP_PUBLIC_KEY key{1024, sizeof exponent, modulus, exponent};
  TSPGenKeyPair(token, _TSP_KEY_PAIR_INDEX{2, 2}, &key);

  // 496 bytes: chunks of 240, 240 and 16 (or 96-byte chunks on older cards).
  length = sizeof out;
  TSPEncrypt(token, 10, TSP_MECH_SSF33, in, 496, out, &length);
  length = sizeof out;
  TSPDecrypt(token, 5, TSP_MECH_SCB2, in, 496, out, &length);

  uint8_t random[20];
  length = sizeof random;
  TSPGenRandom(token, &length, random);

  ReadProperty(token, 2);   // serial number
  ReadProperty(token, 14);  // OEM id
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TSP_HANDLE token = OpenScriptedToken(data, size);
  if (token == nullptr) return 0;
  RunScript(token);
  TSPFinalize(token);
  return 0;
}
