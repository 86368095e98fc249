// SPDX-License-Identifier: Apache-2.0
// The bottom layer, which sees nothing above it.
#include "low.h"

#ifdef PLANT_FOLDER_UP
#include "upper/high.h"
#endif

int Low() { return 1; }
