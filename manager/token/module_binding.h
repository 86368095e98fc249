// SPDX-License-Identifier: Apache-2.0
// Loading of the PKCS#11 module and its vendor extension table.
#pragma once

#include <string>

#include "tkrvx_aux.h"

namespace tokra {

inline constexpr const char* kModuleFileName = "libtkrvx_p11.so";

// Whether a module without the extension table is taken: only one the user chose, whose
// renaming and login timer are then not offered.
enum class ExtensionTable { kRequired, kOptional };

// The one function list every standard PKCS#11 call of the program goes through.
// Worker threads read it, so it is published atomically.
CK_FUNCTION_LIST_PTR ProcessFunctionList();
void SetProcessFunctionList(CK_FUNCTION_LIST_PTR list);

}  // namespace tokra

// Owns the process's reference to the module. Never unloaded once loaded.
class ModuleBinding {
 public:
  static ModuleBinding& Instance();
  // The module the singleton is to load instead of the fixed one; only before its first use.
  static void Choose(std::string moduleName, tokra::ExtensionTable table);

  explicit ModuleBinding(std::string moduleName = tokra::kModuleFileName,
                         tokra::ExtensionTable table = tokra::ExtensionTable::kRequired);
  ModuleBinding(const ModuleBinding&) = delete;
  ModuleBinding& operator=(const ModuleBinding&) = delete;

  bool Load();

  CK_FUNCTION_LIST_PTR FunctionList() const { return functionList_; }
  AuxFunctionList* AuxFunctions() const { return auxFunctions_; }
  const std::string& ModuleName() const { return moduleName_; }
  tokra::ExtensionTable Extensions() const { return extensions_; }
  // Whether the binding holds its reference to the module's library.
  bool HoldsLibrary() const { return library_ != nullptr; }
  // Why the last Load failed, as one line for the user; empty after a success.
  const std::string& Failure() const { return failure_; }

 private:
  void Unload();
  bool Fail(std::string why);
  bool BindExtensionTable();

  std::string moduleName_;
  tokra::ExtensionTable extensions_;
  void* library_ = nullptr;
  CK_FUNCTION_LIST_PTR functionList_ = nullptr;
  AuxFunctionList* auxFunctions_ = nullptr;
  std::string failure_;
};

namespace tokra {

// Whether the singleton's module was chosen by the user (bound without requiring the
// extension table). Such a module was written elsewhere and is held to the PKCS#11 standard
// alone, while our own module and the vendor's take what the manager always sent them.
bool ModuleHeldToTheStandard();

}  // namespace tokra

// Loads the singleton's module; the function list on success, else null.
CK_FUNCTION_LIST_PTR LoadModule();
// The singleton's extension table while a function list is held, else null.
AuxFunctionList* GetAuxFunctions();
