// SPDX-License-Identifier: Apache-2.0
// The decisions of the token administration dialogs, kept free of windows: which input
// enables OK, what a token name becomes, what the login timer writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <p11-kit/pkcs11.h>

#include "multilang/text_table.h"

namespace tokra {

// The token's PIN length limits as last read; every PIN field, user or SO, uses them.
struct PinLimits {
  CK_ULONG minPinLen = 0;
  CK_ULONG maxPinLen = 0;
};

// Lengths are in bytes of the PIN as it reaches the module.
bool PinLengthWithin(std::size_t length, const PinLimits& limits);

// OK of the PIN-change, unlock and initialisation dialogs: the old (or SO) PIN and the
// new PIN within the limits, and the confirmation equal to the new PIN.
bool PinChangeInputValid(std::string_view oldPin, std::string_view newPin, std::string_view confirmation,
                         const PinLimits& limits);

// The OK handlers' own checks before they touch the token.
bool PinChangeInputUsable(std::string_view oldPin, std::string_view newPin, std::string_view confirmation,
                          const PinLimits& limits);

inline constexpr std::size_t kMaxTokenNameLength = 32;
// A token name of 1 to 32 bytes enables OK.
bool TokenNameLengthValid(std::string_view name);
// The name without trailing white space; nothing when only white space is left.
std::optional<std::string> TrimmedTokenName(std::string_view name);

// What the initialisation dialog says when C_InitToken fails, and whether the SO PIN
// field is cleared for a new attempt.
struct InitTokenFailure {
  TextId message;
  bool clearSoPin;
};
InitTokenFailure InitTokenFailureFor(CK_RV rv);

// Login timer: minutes 1 to 240 are a logout time, 0 is none.
inline constexpr int kMaxLoginMinutes = 240;
// OK after the spin control changed to `minutes` while the box is checked.
bool TimerValueIsChange(int minutes, CK_BYTE currentMinutes);
// OK after the box was unchecked: switching an existing logout time off is a change.
bool TimerUncheckIsChange(CK_BYTE currentMinutes);
// The minutes OK writes; nothing when OK must not act.
std::optional<CK_BYTE> TimerValueToWrite(bool checked, int minutes, CK_BYTE currentMinutes);

}  // namespace tokra
