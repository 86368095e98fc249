// SPDX-License-Identifier: Apache-2.0
// What the module called the application's callback with, from whichever
// thread, and waits for it with a bound.
#pragma once

#include <cstdint>
#include <utility>

#include <p11-kit/pkcs11.h>

namespace p11_test {

using Event = std::pair<CK_SLOT_ID, uint32_t>;

// The callback to register: records every call.
void RecordEvent(CK_SLOT_ID slot, uint32_t* code);
// Forgets what was recorded.
void ClearEvents();
// Waits until the callback has been called with event (10 seconds at most).
bool Heard(const Event& event);
// Whether the callback has been called with event so far; no wait.
bool Recorded(const Event& event);

}  // namespace p11_test
