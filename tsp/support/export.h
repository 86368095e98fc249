// SPDX-License-Identifier: Apache-2.0
#pragma once

// Marks the names the token library exports; everything else stays hidden.
#define TKR9K_EXPORT __attribute__((visibility("default")))
