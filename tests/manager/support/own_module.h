// SPDX-License-Identifier: Apache-2.0
// The project's own PKCS#11 module, loaded by name as tokradmin loads it, over virtual
// tokens on a USB bus of this process: Alice (device 003) and Bob (004) plugged in, a
// third token (005) waiting unplugged. The bus name is unique to the process, so the
// tokens' inter-process locks are private too.
#pragma once

#include <string>

#include "support/window_fixture.h"

namespace ownmodule {

// The module fills its slots in the order the bus lists the tokens.
inline constexpr CK_SLOT_ID kAliceSlot = 1;
inline constexpr CK_SLOT_ID kBobSlot = 2;
inline constexpr CK_SLOT_ID kFreeSlot = 3;
inline constexpr const char kUserPin[] = "1234";
inline constexpr const char kSoPin[] = "12345678";

enum class Token { kAlice, kBob, kSpare };

const std::string& StatePath(Token token);
// A line for the virtual bus's file (USBSIM_BUS_FILE) that puts the token on this
// process's bus for another program, which then shares its card and its locks.
std::string BusFileLine(Token token);
// Finalises the module if it was loaded, gives every token its first state back and
// initialises the module again (loading it on first use).
void Reset();

}  // namespace ownmodule

class OwnModuleWindow : public WindowFixture {
 protected:
  void ResetModule() override { ownmodule::Reset(); }
  // Also finalises the module.
  void TearDown() override;

  CK_RV LoginUser(CK_SLOT_ID slotId, const std::string& pin = ownmodule::kUserPin);
  // The card's retry counter byte (max << 4 | left) of the user (0) or SO PIN (1).
  static unsigned PinCounter(ownmodule::Token token, unsigned ref);
};
