// SPDX-License-Identifier: Apache-2.0
#include "token_session.h"

#include "module_binding.h"

namespace tokra {

namespace {

// The module takes PINs and labels by non-const pointer and never writes them.
CK_UTF8CHAR_PTR ModuleBytes(PinBytes bytes) { return const_cast<CK_UTF8CHAR_PTR>(bytes.data()); }

// The user's login with the new PIN, after the SO or the old PIN has been logged out.
TokenOutcome ReloginUser(SlotRecord& record, PinBytes newUserPin) {
  const CK_RV rv = record.Login(newUserPin.data(), newUserPin.size());
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) return {TokenStep::kRelogin, rv};
  record.UpdateTokenInfo();
  return {TokenStep::kDone, rv};
}

// With the SO logged in on `session`: the new user PIN, the SO logged out, the user
// logged in with the new PIN.
TokenOutcome SetUserPinAndLogin(SlotRecord& record, CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session,
                                PinBytes newUserPin) {
  const CK_RV rv = p11->C_InitPIN(session, ModuleBytes(newUserPin), newUserPin.size());
  // The SO must not stay logged in on the record's session, whatever C_InitPIN said.
  p11->C_Logout(session);
  if (rv != CKR_OK) return {TokenStep::kInitPin, rv};
  return ReloginUser(record, newUserPin);
}

}  // namespace

SoLogin LoginSo(SlotRecord& record, PinBytes soPin) {
  CK_FUNCTION_LIST_PTR p11 = ProcessFunctionList();
  CK_SESSION_HANDLE session = 0;
  CK_RV rv = record.GetSession(&session);
  if (rv != CKR_OK) return {{TokenStep::kOpenSession, rv}};
  p11->C_Logout(session);
  rv = p11->C_Login(session, CKU_SO, ModuleBytes(soPin), soPin.size());
  if (rv != CKR_OK) return {{TokenStep::kLogin, rv}};
  return {{}, session};
}

TokenOutcome ChangeUserPin(SlotRecord& record, PinBytes oldPin, PinBytes newPin) {
  CK_FUNCTION_LIST_PTR p11 = ProcessFunctionList();
  record.Logout();
  CK_SESSION_HANDLE session = 0;
  CK_RV rv = record.GetSession(&session);
  if (rv != CKR_OK) return {TokenStep::kOpenSession, rv};
  p11->C_Logout(session);
  rv = p11->C_Login(session, CKU_USER, ModuleBytes(oldPin), oldPin.size());
  if (rv != CKR_OK) return {TokenStep::kLogin, rv};
  rv = p11->C_SetPIN(session, ModuleBytes(oldPin), oldPin.size(), ModuleBytes(newPin), newPin.size());
  if (rv != CKR_OK) return {TokenStep::kSetPin, rv};
  p11->C_Logout(session);
  return ReloginUser(record, newPin);
}

TokenOutcome ChangeSoPin(SlotRecord& record, PinBytes oldSoPin, PinBytes newSoPin) {
  record.Logout();
  const SoLogin so = LoginSo(record, oldSoPin);
  if (!so.outcome.Done()) return so.outcome;
  CK_FUNCTION_LIST_PTR p11 = ProcessFunctionList();
  const CK_RV rv =
      p11->C_SetPIN(so.session, ModuleBytes(oldSoPin), oldSoPin.size(), ModuleBytes(newSoPin), newSoPin.size());
  if (rv != CKR_OK) return {TokenStep::kSetPin, rv};
  p11->C_Logout(so.session);
  record.UpdateTokenInfo();
  return {};
}

TokenOutcome ResetUserPin(SlotRecord& record, PinBytes soPin, PinBytes newUserPin) {
  record.Logout();
  const SoLogin so = LoginSo(record, soPin);
  if (!so.outcome.Done()) return so.outcome;
  return SetUserPinAndLogin(record, ProcessFunctionList(), so.session, newUserPin);
}

TokenOutcome InitToken(SlotRecord& record, PinBytes soPin, const LabelField& label, PinBytes newUserPin) {
  CK_FUNCTION_LIST_PTR p11 = ProcessFunctionList();
  if (p11 == nullptr) return {TokenStep::kInitToken, CKR_GENERAL_ERROR};
  p11->C_CloseAllSessions(record.SlotId());
  record.Logout();
  record.CloseSession();
  const CK_RV rv =
      p11->C_InitToken(record.SlotId(), ModuleBytes(soPin), soPin.size(), const_cast<CK_UTF8CHAR_PTR>(label.data()));
  if (rv != CKR_OK) return {TokenStep::kInitToken, rv};
  const SoLogin so = LoginSo(record, soPin);
  if (!so.outcome.Done()) return so.outcome;
  return SetUserPinAndLogin(record, p11, so.session, newUserPin);
}

std::optional<TokenFlagsRead> ReadTokenFlags(CK_FUNCTION_LIST_PTR functionList, CK_SLOT_ID slotId) {
  if (functionList == nullptr) return std::nullopt;
  CK_TOKEN_INFO info{};
  const CK_RV rv = functionList->C_GetTokenInfo(slotId, &info);
  return TokenFlagsRead{rv, info.flags};
}

}  // namespace tokra
