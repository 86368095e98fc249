// SPDX-License-Identifier: Apache-2.0
// The module's exported entry to its extension table.
#pragma once

#include "tkrvx_aux.h"

extern "C" __attribute__((visibility("default"))) CK_RV E_GetAuxFunctionList(AuxFunctionList** list);
