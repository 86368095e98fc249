// SPDX-License-Identifier: Apache-2.0
#include "module_binding.h"

#include <dlfcn.h>

#include <atomic>
#include <optional>
#include <utility>

#include "return_value_name.h"

namespace tokra {
namespace {
std::atomic<CK_FUNCTION_LIST_PTR> processFunctionList{nullptr};
}

CK_FUNCTION_LIST_PTR ProcessFunctionList() { return processFunctionList.load(); }
void SetProcessFunctionList(CK_FUNCTION_LIST_PTR list) { processFunctionList.store(list); }

}  // namespace tokra

namespace {

struct Choice {
  std::string moduleName;
  tokra::ExtensionTable table;
};

std::optional<Choice>& ChosenModule() {
  static std::optional<Choice> choice;
  return choice;
}

}  // namespace

ModuleBinding& ModuleBinding::Instance() {
  // never destroyed: the module outlives everything
  static ModuleBinding* instance =
      ChosenModule() ? new ModuleBinding(ChosenModule()->moduleName, ChosenModule()->table) : new ModuleBinding();
  return *instance;
}

void ModuleBinding::Choose(std::string moduleName, tokra::ExtensionTable table) {
  ChosenModule() = Choice{std::move(moduleName), table};
}

ModuleBinding::ModuleBinding(std::string moduleName, tokra::ExtensionTable table)
    : moduleName_(std::move(moduleName)), extensions_(table) {}

// The function list points into the library, so both are dropped together. The extension table is
// not touched, which is why Load clears it before calling here.
void ModuleBinding::Unload() {
  dlclose(library_);
  library_ = nullptr;
  functionList_ = nullptr;
}

bool ModuleBinding::Fail(std::string why) {
  failure_ = "tokradmin: " + std::move(why);
  return false;
}

bool ModuleBinding::BindExtensionTable() {
  auto getAux = reinterpret_cast<E_GetAuxFunctionListFn>(dlsym(library_, "E_GetAuxFunctionList"));
  if (getAux == nullptr) {
    if (extensions_ == tokra::ExtensionTable::kOptional) return true;
    return Fail("the PKCS#11 module " + moduleName_ +
                " has no extension table (E_GetAuxFunctionList); choose it with --module to use it without one");
  }
  const CK_RV rv = getAux(&auxFunctions_);
  if (rv == CKR_OK && auxFunctions_ != nullptr) return true;
  auxFunctions_ = nullptr;
  if (extensions_ == tokra::ExtensionTable::kOptional) return true;
  return Fail("E_GetAuxFunctionList of the PKCS#11 module " + moduleName_ + " failed: " + tokra::ReturnValueName(rv));
}

bool ModuleBinding::Load() {
  failure_.clear();
  if (library_ == nullptr) {
    library_ = dlopen(moduleName_.c_str(), RTLD_NOW);
    if (library_ == nullptr) {
      const char* error = dlerror();
      return Fail("cannot load the PKCS#11 module " + moduleName_ + ": " +
                  (error != nullptr ? error : "unknown error"));
    }
  }
  if (functionList_ == nullptr) {
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library_, "C_GetFunctionList"));
    if (getFunctionList == nullptr) {
      Unload();
      return Fail("the PKCS#11 module " + moduleName_ + " has no C_GetFunctionList");
    }
    const CK_RV rv = getFunctionList(&functionList_);
    if (rv != CKR_OK || functionList_ == nullptr) {
      Unload();
      return Fail("C_GetFunctionList of the PKCS#11 module " + moduleName_ +
                  " failed: " + tokra::ReturnValueName(rv == CKR_OK ? CKR_GENERAL_ERROR : rv));
    }
  }
  if (auxFunctions_ == nullptr && !BindExtensionTable()) return false;
  const CK_RV rv = functionList_->C_Initialize(nullptr);
  if (rv == CKR_OK) return true;
  auxFunctions_ = nullptr;
  Unload();
  return Fail("C_Initialize of the PKCS#11 module " + moduleName_ + " failed: " + tokra::ReturnValueName(rv));
}

CK_FUNCTION_LIST_PTR LoadModule() {
  ModuleBinding& binding = ModuleBinding::Instance();
  return binding.Load() ? binding.FunctionList() : nullptr;
}

AuxFunctionList* GetAuxFunctions() {
  ModuleBinding& binding = ModuleBinding::Instance();
  return binding.FunctionList() != nullptr ? binding.AuxFunctions() : nullptr;
}
