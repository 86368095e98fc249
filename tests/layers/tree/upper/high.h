// SPDX-License-Identifier: Apache-2.0
// The upper layer's interface.
#pragma once

int High();
