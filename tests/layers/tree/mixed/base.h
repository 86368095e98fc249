// SPDX-License-Identifier: Apache-2.0
// The lower half of the split folder.
#pragma once

int Base();
