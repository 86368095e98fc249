// SPDX-License-Identifier: Apache-2.0
// A main window on the stand-in's scenario (support/stand_in.h).
#pragma once

#include "support/stand_in.h"
#include "support/window_fixture.h"

class ManagerWindow : public WindowFixture {
 protected:
  void ResetModule() override { standin::Reset(); }

  CK_RV LoginUser(CK_SLOT_ID slotId);
};
