// SPDX-License-Identifier: Apache-2.0
// The upper layer, which reaches the bottom one by its folder.
#include "high.h"

#include "lower/low.h"

int High() { return Low() + 1; }
