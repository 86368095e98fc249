#include "info_rows.h"

#include "multilang/multilang.h"
#include "token/token_text.h"
#include "views/flag_text.h"

wxString ToDisplayText(const std::string& bytes) {
  wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
  if (text.empty() && !bytes.empty()) text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
  return text;
}

SlotLabel MakeSlotLabel(const SlotState& state) {
  const wxString description = ToDisplayText(state.slotDescription);
  if (state.tokenPresent && state.tokenInfoValid) return {TokenItemText(state), true, true};
  if (state.tokenPresent) return {description + " " + GetText(TextId::kCardNotRecognizedLabel), false, true};
  return {description + " " + GetText(TextId::kCardNotFoundLabel), false, false};
}

wxString TokenItemText(const SlotState& state) {
  return ToDisplayText(state.slotDescription) + " [" + ToDisplayText(state.label) + "]";
}

wxString SlotStatusText(const SlotState& state) {
  if (state.tokenPresent && state.tokenInfoValid) return GetText(TextId::kTokenReady);
  if (state.tokenPresent) return GetText(TextId::kTokenUnrecognized);
  return GetText(TextId::kCardNotFoundLabel);
}

std::vector<InfoRow> SlotInfoRows(const SlotState& state) {
  return {
      {GetText(TextId::kDescription), ToDisplayText(state.slotDescription)},
      {GetText(TextId::kManufacturer), ToDisplayText(state.slotManufacturer)},
      {GetText(TextId::kFlags), FormatSlotFlags(state.slotFlags)},
      {GetText(TextId::kSlotHardwareVersion), tokra::VersionText(state.slotHardwareVersion)},
      {GetText(TextId::kSlotFirmwareVersion), tokra::VersionText(state.slotFirmwareVersion)},
  };
}

namespace {

// Counters are shown signed, so CK_UNAVAILABLE_INFORMATION reads -1.
wxString SignedNumber(CK_ULONG value) { return wxString::Format("%ld", static_cast<long>(value)); }

}  // namespace

std::vector<InfoRow> TokenInfoRows(const SlotState& state) {
  const wxString tokenName =
      state.tokenInfoValid ? ToDisplayText(state.label) : GetText(TextId::kCardNotRecognizedLabel);
  const std::string clock = TokenText(state, 15);
  const wxString timer = clock.empty() ? GetText(TextId::kNoBuiltInTimer) : ToDisplayText(clock);
  return {
      {GetText(TextId::kTokenName), tokenName},
      {GetText(TextId::kManufacturer), ToDisplayText(TokenText(state, 11))},
      {GetText(TextId::kModel), ToDisplayText(TokenText(state, 12))},
      {GetText(TextId::kSerialNumber), ToDisplayText(TokenText(state, 13))},
      {GetText(TextId::kFlags), FormatTokenFlags(TokenNumber(state, 10))},
      {GetText(TextId::kMaxSessions), SignedNumber(TokenNumber(state, 8))},
      {GetText(TextId::kMaxRwSessions), SignedNumber(TokenNumber(state, 6))},
      {GetText(TextId::kMaxPinLength), SignedNumber(TokenNumber(state, 4))},
      {GetText(TextId::kMinPinLength), SignedNumber(TokenNumber(state, 5))},
      {GetText(TextId::kPublicSpace), SignedNumber(TokenNumber(state, 1))},
      {GetText(TextId::kFreePublicSpace), SignedNumber(TokenNumber(state, 3))},
      {GetText(TextId::kPrivateSpace), SignedNumber(TokenNumber(state, 0))},
      {GetText(TextId::kFreePrivateSpace), SignedNumber(TokenNumber(state, 2))},
      {GetText(TextId::kTokenHardwareVersion), ToDisplayText(TokenText(state, 16))},
      {GetText(TextId::kTokenFirmwareVersion), ToDisplayText(TokenText(state, 17))},
      {GetText(TextId::kTokenTimer), timer},
  };
}
