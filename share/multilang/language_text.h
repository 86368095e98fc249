// SPDX-License-Identifier: Apache-2.0
// Checks on texts read from language files.
#pragma once

#include <string_view>

namespace tokra {

// True when both texts hold the same printf conversions in the same order, so that a
// translated format can be filled with the arguments meant for the English one.
bool SameFormatConversions(std::string_view a, std::string_view b);

bool IsValidUtf8(std::string_view bytes);

}  // namespace tokra
