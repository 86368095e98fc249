// SPDX-License-Identifier: Apache-2.0
// The toolkit and a private settings folder for the manager's benchmarks.
#pragma once

#include "app/manager_paths.h"

// Initialises the toolkit and the embedded layouts once; false without a display.
bool EnsureToolkit();
// Lock and settings files in a private temporary folder.
ManagerPaths BenchPaths();
