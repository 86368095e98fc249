// SPDX-License-Identifier: Apache-2.0
// The vendor extension table.
#include "module/entry_points.h"
#include "module/guarded_call.h"

namespace p11sim {

namespace {

// The PIN arguments are part of the entry's form; the login decides.
CK_RV SetTokenName(CK_SLOT_ID slot, CK_ULONG userType, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR label32) {
  return Guarded("SetTokenName", [&](Module& m) { return m.SetTokenName(slot, userType, label32); });
}

void SetEventCallback(ModuleEventCallbackFn callback) {
  Guarded(
      "SetEventCallback",
      [&](Module& m) {
        m.SetEventCallback(callback);
        // The entry returns nothing, so this CKR_OK merely gives Guarded a result, which is then
        // dropped.
        return CKR_OK;
      },
      false);
}

// minutes is a single byte, so 255 is the largest timeout that can arrive here.
CK_RV SetLoginTimeout(CK_SLOT_ID slot, CK_BYTE minutes) {
  return Guarded("SetLoginTimeout", [&](Module& m) { return m.SetLoginTimeout(slot, minutes); });
}

CK_RV GetLoginTimeout(CK_SLOT_ID slot, CK_BYTE* minutes) {
  return Guarded("GetLoginTimeout", [&](Module& m) { return m.GetLoginTimeout(slot, minutes); });
}

CK_RV CheckLoginTimeout(CK_SLOT_ID slot) {
  return Guarded("CheckLoginTimeout", [&](Module& m) { return m.CheckLoginTimeout(slot); });
}

// Entries the manager never calls still point somewhere harmless.
void Reserved() {}

AuxFunctionList MakeExtensionTable() {
  AuxFunctionList table{};
  for (AuxReservedFn* entry :
       {&table.reserved0, &table.reserved1, &table.reserved2, &table.reserved3, &table.reserved5, &table.reserved6,
        &table.reserved7, &table.reserved8, &table.reserved9, &table.reserved10}) {
    *entry = Reserved;
  }
  table.SetTokenName = SetTokenName;
  table.SetEventCallback = SetEventCallback;
  table.SetLoginTimeout = SetLoginTimeout;
  table.GetLoginTimeout = GetLoginTimeout;
  table.CheckLoginTimeout = CheckLoginTimeout;
  return table;
}

}  // namespace

// The table is built on the first call, and C++ runs that initialization once even when threads
// race. Each call returns the same static object, so the caller must not free it.
AuxFunctionList* ExtensionFunctions() {
  static AuxFunctionList table = MakeExtensionTable();
  return &table;
}

}  // namespace p11sim
