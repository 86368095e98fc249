// SPDX-License-Identifier: Apache-2.0
#include "info_rows.h"

#include "multilang/multilang.h"
#include "token/token_text.h"
#include "views/flag_text.h"

namespace tokra {

// Converts one SlotState snapshot into the texts that the tree, the slot list and the information
// panels display. Raw token strings pass through ToDisplayText, which relies on FromUTF8 giving an
// empty string for invalid input: an empty result from non-empty bytes triggers the Latin-1
// reading, so the text is not lost. The label and status functions split a slot into three cases,
// recognised, present but unread, and empty, while the row functions build complete field/value
// lists. Nothing here reads the registry or a control, so the output depends only on the snapshot
// and the text table.
wxString ToDisplayText(const std::string& bytes) {
  wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
  if (text.empty() && !bytes.empty()) text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
  return text;
}

SlotLabel MakeSlotLabel(const SlotState& state) {
  const wxString description = ToDisplayText(state.slotDescription);
  // The token information must be valid before the label is used, as a present token may not have
  // been read. The two flags after the text are recognised and present, so an unread token yields
  // false, true.
  if (state.tokenPresent && state.tokenInfoValid) return {TokenItemText(state), true, true};
  if (state.tokenPresent) return {description + " " + GetText(TextId::kCardNotRecognizedLabel), false, true};
  return {description + " " + GetText(TextId::kCardNotFoundLabel), false, false};
}

wxString TokenItemText(const SlotState& state) {
  return ToDisplayText(state.slotDescription) + " [" + ToDisplayText(state.label) + "]";
}

wxString SlotStatusText(const SlotState& state) {
  // The same three cases in the same order as in MakeSlotLabel, so the status column agrees with
  // the tree item.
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
  // Without valid token information the name row carries the notice instead of the label; the
  // other rows are still built from what the snapshot holds.
  const wxString tokenName =
      state.tokenInfoValid ? ToDisplayText(state.label) : GetText(TextId::kCardNotRecognizedLabel);
  // An empty time string is shown as a token without a clock.
  const wxString timer = state.utcTime.empty() ? GetText(TextId::kNoBuiltInTimer) : ToDisplayText(state.utcTime);
  return {
      {GetText(TextId::kTokenName), tokenName},
      // The token's own manufacturer text is not kept; the row shows the slot's.
      {GetText(TextId::kManufacturer), ToDisplayText(state.slotManufacturer)},
      {GetText(TextId::kModel), ToDisplayText(state.model)},
      {GetText(TextId::kSerialNumber), ToDisplayText(state.serialNumber)},
      {GetText(TextId::kFlags), FormatTokenFlags(state.tokenFlags)},
      {GetText(TextId::kMaxSessions), SignedNumber(state.maxSessionCount)},
      {GetText(TextId::kMaxRwSessions), SignedNumber(state.maxRwSessionCount)},
      {GetText(TextId::kMaxPinLength), SignedNumber(state.maxPinLen)},
      {GetText(TextId::kMinPinLength), SignedNumber(state.minPinLen)},
      {GetText(TextId::kPublicSpace), SignedNumber(state.totalPublicMemory)},
      {GetText(TextId::kFreePublicSpace), SignedNumber(state.freePublicMemory)},
      {GetText(TextId::kPrivateSpace), SignedNumber(state.totalPrivateMemory)},
      {GetText(TextId::kFreePrivateSpace), SignedNumber(state.freePrivateMemory)},
      {GetText(TextId::kTokenHardwareVersion), tokra::VersionText(state.tokenHardwareVersion)},
      {GetText(TextId::kTokenFirmwareVersion), tokra::VersionText(state.tokenFirmwareVersion)},
      {GetText(TextId::kTokenTimer), timer},
  };
}

}  // namespace tokra
