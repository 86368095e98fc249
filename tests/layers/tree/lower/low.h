// SPDX-License-Identifier: Apache-2.0
// The bottom layer's interface.
#pragma once

#ifdef PLANT_HEADER_UP
#include "upper/high.h"
#endif

int Low();
