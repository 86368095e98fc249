// SPDX-License-Identifier: Apache-2.0
// The idle clock: the steady clock unless a test replaced it.
#include "common/idle_clock.h"

#include <atomic>

namespace tkrvx {

namespace {

std::atomic<IdleTime (*)()> g_now{nullptr};

}  // namespace

IdleTime IdleNow() {
  IdleTime (*const now)() = g_now.load();
  return now != nullptr ? now() : std::chrono::steady_clock::now();
}

void SetIdleClock(IdleTime (*now)()) { g_now = now; }

}  // namespace tkrvx
