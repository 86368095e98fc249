// SPDX-License-Identifier: Apache-2.0
#include "wait_pacer.h"

// Asks for a pause from the fourth quick or unchanged wait in a row.
bool WaitPacer::PauseAfter(std::chrono::steady_clock::duration waited, bool changed) {
  if (changed && waited >= kQuickWait) {
    quickInARow_ = 0;
    return false;
  }
  // Stops counting at 4, so a long run cannot overflow it.
  if (quickInARow_ <= kUnpacedQuickWaits) ++quickInARow_;
  return quickInARow_ > kUnpacedQuickWaits;
}
