// SPDX-License-Identifier: Apache-2.0
#pragma once
// Text form of a CardState: one item per line, blank-separated fields, byte
// strings in hex ("-" when empty). Parsing checks every field of the file.
#include <optional>
#include <string>

#include "card/card_state.h"

namespace usbsim {

std::string encodeState(const CardState& state);
// nullopt (with a reason in *error) for anything malformed.
std::optional<CardState> decodeState(const std::string& text, std::string* error);

}  // namespace usbsim
