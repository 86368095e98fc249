// SPDX-License-Identifier: Apache-2.0
// The module's exported entry points. Compiled once per build variant:
// P11SIM_WITH_EXTENSIONS (0/1) decides whether E_GetAuxFunctionList exists,
// P11SIM_INITIALIZE_RESULT what every C_Initialize answers before doing anything.
#include "module/entry_points.h"
#include "module/module.h"
#include "module/variant.h"

#ifndef P11SIM_WITH_EXTENSIONS
#define P11SIM_WITH_EXTENSIONS 1
#endif
#ifndef P11SIM_INITIALIZE_RESULT
#define P11SIM_INITIALIZE_RESULT CKR_OK
#endif

#define P11SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace p11sim {

CK_RV VariantInitializeResult() { return P11SIM_INITIALIZE_RESULT; }

}  // namespace p11sim

P11SIM_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = p11sim::StandardFunctions();
  return CKR_OK;
}

#if P11SIM_WITH_EXTENSIONS
P11SIM_EXPORT CK_RV E_GetAuxFunctionList(AuxFunctionList** list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = p11sim::ExtensionFunctions();
  return CKR_OK;
}
#endif

// Worker threads must not outlive the code they run when the library is unloaded.
__attribute__((destructor)) static void StopWorkersOnUnload() { p11sim::Module::Instance().Shutdown(); }
