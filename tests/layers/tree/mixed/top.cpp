// SPDX-License-Identifier: Apache-2.0
// The upper half of the split folder, which sees the lower half by its folder too.
#include "top.h"

#include "mixed/base.h"

int Top() { return Base() + 3; }
