// SPDX-License-Identifier: Apache-2.0
// The scenario most tests start from: slot 0 holds an initialised token
// (SO PIN "87654321", user PIN "1234", three tries each, 4 KiB of public and of
// private memory), slot 1 is empty.
#pragma once

#include "pkcs11_api.h"
#include "scenario/pin_hash.h"
#include "scenario/scenario.h"

#include <string>

namespace p11sim_test {

inline const std::string kSoPin = "87654321";
inline const std::string kUserPin = "1234";

inline CK_UTF8CHAR_PTR Pin(const std::string& pin) {
  return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data()));
}

inline p11sim::Scenario DemoScenario() {
  p11sim::Scenario scenario;
  scenario.AddSlot(1);
  p11sim::SlotState& slot = scenario.AddSlot(0);
  slot.token = p11sim::MakeBlankToken(0);
  slot.tokenPresent = true;
  p11sim::TokenState& token = *slot.token;
  token.label = p11sim::MakeLabel("Demo Token");
  token.initialized = true;
  auto hash = [](const std::string& pin) {
    return p11sim::HashPin(reinterpret_cast<const uint8_t*>(pin.data()), pin.size());
  };
  token.soPin = {hash(kSoPin), 3, 3};
  token.userPin = {hash(kUserPin), 3, 3};
  token.totalPublicMemory = 4096;
  token.totalPrivateMemory = 4096;
  return scenario;
}

}  // namespace p11sim_test
