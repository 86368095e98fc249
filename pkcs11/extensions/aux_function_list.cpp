// SPDX-License-Identifier: Apache-2.0
// The extension table: one pointer-wide entry each, the five that tokradmin
// uses at their places and the others empty.
#include "extensions/aux_function_list.h"

#include "module/module_call.h"

using tkrvx::Enter;
using tkrvx::Module;

namespace {

// userType, pin and pinLen are fixed by the callers (1, null, 0): the login
// the module already holds decides.
CK_RV SetTokenName(CK_SLOT_ID slot, CK_ULONG /*userType*/, CK_UTF8CHAR_PTR /*pin*/, CK_ULONG /*pinLen*/,
                   CK_UTF8CHAR_PTR label32) {
  return Enter([&](Module& module) { return module.SetTokenName(slot, label32); });
}

void SetEventCallback(ModuleEventCallbackFn callback) {
  Enter([&](Module& module) {
    module.SetEventCallback(callback);
    return CKR_OK;
  });
}

CK_RV SetLoginTimeout(CK_SLOT_ID slot, CK_BYTE minutes) {
  return Enter([&](Module& module) { return module.SetLoginTimeout(slot, minutes); });
}

CK_RV GetLoginTimeout(CK_SLOT_ID slot, CK_BYTE* minutes) {
  return Enter([&](Module& module) { return module.GetLoginTimeout(slot, minutes); });
}

CK_RV CheckLoginTimeout(CK_SLOT_ID slot) {
  return Enter([&](Module& module) { return module.CheckLoginTimeout(slot); });
}

AuxFunctionList g_extensions = [] {
  AuxFunctionList list{};
  list.SetTokenName = SetTokenName;
  list.SetEventCallback = SetEventCallback;
  list.SetLoginTimeout = SetLoginTimeout;
  list.GetLoginTimeout = GetLoginTimeout;
  list.CheckLoginTimeout = CheckLoginTimeout;
  return list;
}();

}  // namespace

CK_RV E_GetAuxFunctionList(AuxFunctionList** list) {
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  *list = &g_extensions;
  return CKR_OK;
}
