// SPDX-License-Identifier: Apache-2.0
#include "module_binding.h"

#include <dlfcn.h>

#include <atomic>

namespace tokra {
namespace {
std::atomic<CK_FUNCTION_LIST_PTR> processFunctionList{nullptr};
}

CK_FUNCTION_LIST_PTR ProcessFunctionList() { return processFunctionList.load(); }
void SetProcessFunctionList(CK_FUNCTION_LIST_PTR list) { processFunctionList.store(list); }

}  // namespace tokra

ModuleBinding& ModuleBinding::Instance() {
  static ModuleBinding* instance = new ModuleBinding();  // never destroyed: the module outlives everything
  return *instance;
}

ModuleBinding::ModuleBinding(std::string moduleName) : moduleName_(std::move(moduleName)) {}

void ModuleBinding::Unload() {
  dlclose(library_);
  library_ = nullptr;
  functionList_ = nullptr;
}

bool ModuleBinding::Load() {
  if (library_ == nullptr) {
    library_ = dlopen(moduleName_.c_str(), RTLD_NOW);
    if (library_ == nullptr) return false;
  }
  if (functionList_ == nullptr) {
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library_, "C_GetFunctionList"));
    if (getFunctionList == nullptr) {
      Unload();
      return false;
    }
    if (getFunctionList(&functionList_) != CKR_OK || functionList_ == nullptr) {
      Unload();
      return false;
    }
  }
  if (auxFunctions_ == nullptr) {
    auto getAux = reinterpret_cast<E_GetAuxFunctionListFn>(dlsym(library_, "E_GetAuxFunctionList"));
    if (getAux == nullptr) return false;
    if (getAux(&auxFunctions_) != CKR_OK || auxFunctions_ == nullptr) {
      auxFunctions_ = nullptr;
      return false;
    }
  }
  if (functionList_->C_Initialize(nullptr) == CKR_OK) return true;
  auxFunctions_ = nullptr;
  Unload();
  return false;
}

CK_FUNCTION_LIST_PTR LoadModule() {
  ModuleBinding& binding = ModuleBinding::Instance();
  return binding.Load() ? binding.FunctionList() : nullptr;
}

AuxFunctionList* GetAuxFunctions() {
  ModuleBinding& binding = ModuleBinding::Instance();
  return binding.FunctionList() != nullptr ? binding.AuxFunctions() : nullptr;
}
