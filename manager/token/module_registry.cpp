// SPDX-License-Identifier: Apache-2.0
#include "module_registry.h"

#include <cstdlib>
#include <memory>

#include <p11-kit/p11-kit.h>

namespace tokra {
namespace {

// p11-kit's texts are the caller's to free.
std::string Take(char* text) {
  std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  return owned != nullptr ? std::string(owned.get()) : std::string();
}

// No registry holds more than this; a longer list is cut, never walked without end.
constexpr std::size_t kMaxModules = 1024;

}  // namespace

std::vector<RegisteredModule> RegisteredModules() {
  std::vector<RegisteredModule> found;
  CK_FUNCTION_LIST** modules = p11_kit_modules_load(nullptr, P11_KIT_MODULE_UNMANAGED);
  if (modules == nullptr) return found;
  for (std::size_t i = 0; i < kMaxModules && modules[i] != nullptr; ++i) {
    std::string file = Take(p11_kit_module_get_filename(modules[i]));
    if (file.empty()) file = Take(p11_kit_config_option(modules[i], "module"));
    found.push_back({Take(p11_kit_module_get_name(modules[i])), std::move(file)});
  }
  p11_kit_modules_release(modules);
  return found;
}

std::string ModuleFileFor(const std::string& choice) {
  if (choice.find('/') != std::string::npos) return choice;
  for (const RegisteredModule& module : RegisteredModules()) {
    if (module.name == choice && !module.file.empty()) return module.file;
  }
  return choice;
}

}  // namespace tokra
