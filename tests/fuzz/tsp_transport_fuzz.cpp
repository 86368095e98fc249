// SPDX-License-Identifier: Apache-2.0
// The exchange layer under replies from the fuzzer, framing included: the
// answer-to-reset reply with its length arithmetic, headers that declare more
// (or less) than arrives, and GET RESPONSE chains longer than one reply.
#include <cstddef>
#include <cstdint>

#include "scripted_token.h"

namespace {

void DirectCommand(TSP_HANDLE token, const uint8_t* command, uint32_t length, uint32_t capacity) {
  uint8_t response[600];
  uint32_t size = capacity;
  TSPDirectCmd(token, command, length, response, &size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TSP_HANDLE token = OpenScriptedToken(data, size, scripted_usb::Atr::kRecord);
  if (token == nullptr) return 0;

  // Raw exchanges with capacities around the 300-byte exchange buffer.
  static const uint8_t kReadPublicKey[] = {0x80, 0xE6, 0x2A, 0x01, 0x00};
  DirectCommand(token, kReadPublicKey, sizeof kReadPublicKey, 600);
  DirectCommand(token, kReadPublicKey, sizeof kReadPublicKey, 258);
  DirectCommand(token, kReadPublicKey, sizeof kReadPublicKey, 2);

  uint8_t value[130];
  uint32_t length = sizeof value;
  TSPGetProperty(token, 4, value, &length);  // the stored answer-to-reset
  TSPFinalize(token);
  return 0;
}
