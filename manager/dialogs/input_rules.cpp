// SPDX-License-Identifier: Apache-2.0
#include "dialogs/input_rules.h"

namespace tokra {

// Decides, without windows or token access, which dialog input is acceptable and what gets
// written. The stricter checks, such as PinChangeInputValid, enable OK while the user types;
// others, such as PinChangeInputUsable, run once OK is pressed. Lengths are counted in bytes, not
// characters.
bool PinLengthWithin(std::size_t length, const PinLimits& limits) {
  return limits.minPinLen <= length && length <= limits.maxPinLen;
}

bool PinChangeInputValid(std::string_view oldPin, std::string_view newPin, std::string_view confirmation,
                         const PinLimits& limits) {
  return PinLengthWithin(oldPin.size(), limits) && PinLengthWithin(newPin.size(), limits) && newPin == confirmation;
}

bool PinChangeInputUsable(std::string_view oldPin, std::string_view newPin, std::string_view confirmation,
                          const PinLimits& limits) {
  // The confirmation's minimum length covers the new PIN too, since the two must be equal.
  return !oldPin.empty() && !newPin.empty() && confirmation.size() >= limits.minPinLen && newPin == confirmation;
}

bool TokenNameLengthValid(std::string_view name) { return !name.empty() && name.size() <= kMaxTokenNameLength; }

std::optional<std::string> TrimmedTokenName(std::string_view name) {
  // Trailing white space alone goes: " My key \t" becomes " My key". An empty name, like a blank
  // one, finds no end and gives nothing.
  const std::size_t end = name.find_last_not_of(" \t\n\v\f\r");
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(name.substr(0, end + 1));
}

InitTokenFailure InitTokenFailureFor(CK_RV rv) {
  switch (rv) {
    case CKR_TOKEN_NOT_RECOGNIZED: return {TextId::kCardNotRecognized, false};
    case CKR_PIN_INCORRECT:
    case CKR_PIN_INVALID:
    // These codes blame the PIN typed, so the field is cleared for another.
    case CKR_PIN_LEN_RANGE: return {TextId::kWrongSoPin, true};
    case CKR_PIN_EXPIRED:
    case CKR_PIN_LOCKED: return {TextId::kSoPinBlocked, true};
    default: return {TextId::kInitTokenFailed, false};
  }
}

bool TimerValueIsChange(int minutes, CK_BYTE currentMinutes) {
  return minutes >= 1 && minutes <= kMaxLoginMinutes && minutes != currentMinutes;
}

bool TimerUncheckIsChange(CK_BYTE currentMinutes) { return currentMinutes != 0; }

std::optional<CK_BYTE> TimerValueToWrite(bool checked, int minutes, CK_BYTE currentMinutes) {
  // Zero is a value to write, unlike nullopt, which means leave the token alone. With 30 minutes
  // set, unchecked gives 0, checked with 30 gives nullopt and checked with 45 gives 45.
  if (!checked) return CK_BYTE{0};
  if (!TimerValueIsChange(minutes, currentMinutes)) return std::nullopt;
  // Fits a byte, as the range check has capped it at 240.
  return static_cast<CK_BYTE>(minutes);
}

}  // namespace tokra
