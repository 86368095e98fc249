// SPDX-License-Identifier: Apache-2.0
// The vendor extension table of the PKCS#11 module libtkrvx_p11.so.
// This describes the module's interface: tokradmin calls through it and the
// stand-in module in testbed/p11sim fills it. One pointer-wide entry each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <p11-kit/pkcs11.h>

extern "C" {

// The codes the module passes to the event callback. It sends no other code.
// 12 is left unsent: an idle login's end is already 4108 (and
// CheckLoginTimeout's 0), and nothing else the module can see on the card has
// a meaning of its own that warrants a logout.
enum TkrvxEventCode : uint32_t {
  // The user's login ended because the card no longer holds the user PIN
  // verified: another process sharing the token logged out or entered a wrong
  // PIN. Found by the next call on the slot, which then runs without the login.
  kEventUserLoginLost = 2,
  // The same for the SO's login and the SO PIN.
  kEventSoLoginLost = 3,
  // The token's label changed (SetTokenName).
  kEventLabelChanged = 11,
  // The module ended the slot's login: idle for the login timeout, or the
  // token was removed (noticed within a quarter of a second while the
  // application has sessions open).
  kEventLoginEnded = 4108,
};

typedef void (*ModuleEventCallbackFn)(CK_SLOT_ID slotId, uint32_t* eventCode);
typedef void (*AuxReservedFn)(void);

struct AuxFunctionList {
  AuxReservedFn reserved0;
  AuxReservedFn reserved1;
  AuxReservedFn reserved2;
  AuxReservedFn reserved3;
  // userType is always 1, pin NULL and pinLen 0; label32 is 32 blank-padded bytes.
  CK_RV (*SetTokenName)
  (CK_SLOT_ID slotId, CK_ULONG userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen, CK_UTF8CHAR_PTR label32);
  AuxReservedFn reserved5;
  AuxReservedFn reserved6;
  AuxReservedFn reserved7;
  AuxReservedFn reserved8;
  AuxReservedFn reserved9;
  AuxReservedFn reserved10;
  // The module calls callback from a thread of its own, never inside a call of
  // the application (which may call the module back from it), in the order
  // things happened, with the slot and one of the codes of TkrvxEventCode.
  void (*SetEventCallback)(ModuleEventCallbackFn callback);
  CK_RV (*SetLoginTimeout)(CK_SLOT_ID slotId, CK_BYTE minutes);
  CK_RV (*GetLoginTimeout)(CK_SLOT_ID slotId, CK_BYTE* minutes);
  // Returns 0 exactly once per expiry: the module has ended that login.
  CK_RV (*CheckLoginTimeout)(CK_SLOT_ID slotId);
};

typedef CK_RV (*E_GetAuxFunctionListFn)(AuxFunctionList** list);

}  // extern "C"

static_assert(offsetof(AuxFunctionList, SetTokenName) == 4 * sizeof(void*));
static_assert(offsetof(AuxFunctionList, SetEventCallback) == 11 * sizeof(void*));
static_assert(offsetof(AuxFunctionList, CheckLoginTimeout) == 14 * sizeof(void*));
