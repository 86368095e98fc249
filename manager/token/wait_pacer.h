// SPDX-License-Identifier: Apache-2.0
// Tells a module that blocks in C_WaitForSlotEvent from one whose wait returns at once.
#pragma once

#include <chrono>

class WaitPacer {
 public:
  // A wait shorter than this reported no change a user made: nobody plugs tokens in
  // that fast.
  static constexpr std::chrono::milliseconds kQuickWait{5};
  // Quick waits in a row that go unpaced: a module reports slots that changed together
  // one wait after the other.
  static constexpr int kUnpacedQuickWaits = 3;

  // Takes how long a wait took and whether what it reported changed anything; true when
  // the monitor is to pause before the next one, as after a failed wait. A wait that
  // blocked and reported a change ends the run of quick ones; one that reported the same
  // slot in the same state again counts as quick, however long it took.
  bool PauseAfter(std::chrono::steady_clock::duration waited, bool changed = true);

 private:
  int quickInARow_ = 0;
};
