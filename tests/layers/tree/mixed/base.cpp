// SPDX-License-Identifier: Apache-2.0
// The lower half of the split folder, which must not see the upper half beside it.
#include "base.h"

#ifdef PLANT_SPLIT_UP
#include "top.h"
#endif

#include "lower/low.h"

int Base() { return Low() + 2; }
