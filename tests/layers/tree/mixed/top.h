// SPDX-License-Identifier: Apache-2.0
// The upper half of the split folder.
#pragma once

#include "base.h"

int Top();
