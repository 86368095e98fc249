// SPDX-License-Identifier: Apache-2.0
// The stand-in PKCS#11 module as the tests drive it: a scenario of four slots, the
// module loaded once per process and reset to the scenario for each test.
#pragma once

#include <string>

#include "p11sim_control.h"
#include "token/module_binding.h"

namespace standin {

// Slot 1: a ready token with objects (user PIN "1234", SO PIN "12345678").
// Slot 2: empty. Slot 3: a token whose information cannot be read. Slot 4: a second
// ready token without clock.
inline constexpr CK_SLOT_ID kReadySlot = 1;
inline constexpr CK_SLOT_ID kEmptySlot = 2;
inline constexpr CK_SLOT_ID kUnreadableSlot = 3;
inline constexpr CK_SLOT_ID kSecondTokenSlot = 4;
inline constexpr const char kUserPin[] = "1234";

std::string Scenario();
// A CK_ULONG attribute value as a scenario holds it: the machine's bytes, in hex (its
// width is the platform's, 4 bytes on 32-bit x86).
std::string UlongValue(CK_ULONG value);
// Scenario() with a private key on the token of slot 4 that the module stores with five
// attributes (class, token, private FALSE, label, id) of the twenty the viewer reads.
std::string ScenarioWithABareKey();
// Loads the module into the process on first use and resets it to Scenario().
void Reset();

}  // namespace standin
