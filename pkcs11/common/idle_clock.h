// SPDX-License-Identifier: Apache-2.0
// The clock that idle logins are measured by. Tests of the module, which
// cannot wait minutes, put a clock of their own in its place.
#pragma once

#include <chrono>

namespace tkrvx {

using IdleTime = std::chrono::steady_clock::time_point;

IdleTime IdleNow();
// now null: the steady clock again.
void SetIdleClock(IdleTime (*now)());

}  // namespace tkrvx
