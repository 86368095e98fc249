// SPDX-License-Identifier: Apache-2.0
// The function the program registers with the module to hear about changes the
// module makes to a token (logins ended, label changes, initialisation from outside).
#pragma once

#include <cstdint>

#include <p11-kit/pkcs11.h>

enum ModuleEventCode : uint32_t {
  kModuleEventUserLoggedOut = 2,
  kModuleEventSoLoggedOut = 3,
  kModuleEventLabelChanged = 11,
  kModuleEventLoginExpired = 12,
  kModuleEventTokenInitialized = 0x100C,
};

namespace tokra {

// May run on any thread: record work happens here, every view change is queued to the
// GUI thread.
void ModuleEventCallback(CK_SLOT_ID slotId, uint32_t* eventCode) noexcept;

}  // namespace tokra
