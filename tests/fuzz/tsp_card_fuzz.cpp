// SPDX-License-Identifier: Apache-2.0
// Drives the calls a PKCS#11 module makes against a token whose every reply
// comes from the fuzzer, so each parser of card replies sees arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "scripted_token.h"

namespace {

void RunScript(TSP_HANDLE token) {
  TSPChangeToPKIApp(token);
  ReadProperty(token, 3);

  _TSP_FILE_INFO info{};
  uint8_t buffer[600];
  uint32_t length = sizeof buffer;
  TSPOpenFile(token, 2, &info);
  TSPReadBinary(token, 0, &length, buffer);

  static const uint8_t kPin[] = {'1', '2', '3', '4'};
  TSPVerifyPin(token, 0, kPin, sizeof kPin);

  uint8_t modulus[256];
  uint8_t exponent[8];
  _TSP_PUBLIC_KEY key{sizeof modulus, sizeof exponent, modulus, exponent};
  TSPReadKey(token, 0, TSP_KEY_RSA_PUBLIC, &key);

  static const uint8_t kDigestInfo[35] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                          0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
  length = sizeof buffer;
  TSPSign(token, 0, TSP_MECH_RSA_PKCS, kDigestInfo, sizeof kDigestInfo, buffer, &length);

  ReadProperty(token, 4);
  ReadProperty(token, 7);
  ReadProperty(token, 13);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TSP_HANDLE token = OpenScriptedToken(data, size);
  if (token == nullptr) return 0;
  RunScript(token);
  TSPFinalize(token);
  return 0;
}
