// SPDX-License-Identifier: Apache-2.0
// Loading of modules the program must refuse. Each case runs in a child process of its
// own: the stand-in's variants share one library name, so one process can hold only one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "temp_dir.h"
#include "token/module_binding.h"

namespace {

TEST(ModuleBindingDeathTest, AModuleWithoutExtensionTableIsRejected) {
  EXPECT_EXIT(
      {
        ModuleBinding binding(P11SIM_NOAUX_MODULE);
        const bool rejected = !binding.Load() && binding.AuxFunctions() == nullptr;
        std::_Exit(rejected ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ModuleBindingDeathTest, AModuleWhoseInitialisationFailsIsRejectedAndUnloaded) {
  EXPECT_EXIT(
      {
        ModuleBinding binding(P11SIM_INITFAIL_MODULE);
        const bool rejected = !binding.Load() && binding.FunctionList() == nullptr;
        std::_Exit(rejected && !binding.HoldsLibrary() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ModuleBindingDeathTest, AMissingModuleIsRejected) {
  EXPECT_EXIT(
      {
        ModuleBinding binding("/nonexistent/libtkrvx_p11.so");
        std::_Exit(!binding.Load() && !binding.HoldsLibrary() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ModuleBindingDeathTest, AChosenModuleWithoutExtensionTableIsTaken) {
  EXPECT_EXIT(
      {
        ModuleBinding binding(P11SIM_NOAUX_MODULE, tokra::ExtensionTable::kOptional);
        const bool taken = binding.Load() && binding.FunctionList() != nullptr && binding.AuxFunctions() == nullptr;
        std::_Exit(taken && binding.Failure().empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A module the binding refuses and the one line that says why.
struct FailureCase {
  const char* name;
  std::string module;
  const char* line;  // a regular expression for the whole line
};

class ModuleBindingFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ModuleBindingFailure, SaysWhyInOneLine) {
  EXPECT_EXIT(
      {
        ModuleBinding binding(GetParam().module);
        const bool refused = !binding.Load();
        std::fprintf(stderr, "[%s]\n", binding.Failure().c_str());
        std::_Exit(refused ? 0 : 1);
      },
      testing::ExitedWithCode(0), std::string("^\\[") + GetParam().line + "\\]\n$");
}

const TempDir& Scratch() {
  static const TempDir scratch;
  return scratch;
}

// The start of a shared library of the other word size (a 32-bit module for a 64-bit program
// or the reverse), enough for the loader to tell: ELF identification, then zeros.
std::string OtherClassLibrary() {
  std::string header(128, '\0');
  const char ident[] = {0x7f, 'E', 'L', 'F', sizeof(void*) == 8 ? 1 : 2, 1, 1};
  header.replace(0, sizeof ident, ident, sizeof ident);
  return Scratch().Write("other_class.so", header);
}

const FailureCase kFailureCases[] = {
    {"Missing", "/nonexistent/libtkrvx_p11.so",
     "tokradmin: cannot load the PKCS#11 module /nonexistent/libtkrvx_p11.so: /nonexistent/libtkrvx_p11.so: "
     "cannot open shared object file: No such file or directory"},
    // A library of another machine class or no library at all: the loader's own words.
    {"NotALibrary", Scratch().Write("text.so", "not a library"),
     "tokradmin: cannot load the PKCS#11 module .*/text.so: .*/text.so: (invalid ELF header|file too short)"},
    {"OtherWordSize", OtherClassLibrary(),
     "tokradmin: cannot load the PKCS#11 module .*/other_class.so: .*/other_class.so: wrong ELF class: "
     "ELFCLASS(32|64)"},
    {"WithoutFunctionList", NOT_A_MODULE,
     "tokradmin: the PKCS#11 module .*libnot_a_pkcs11_module.so has no C_GetFunctionList"},
    {"WithoutExtensionTable", P11SIM_NOAUX_MODULE,
     "tokradmin: the PKCS#11 module .*/libtkrvx_p11.so has no extension table \\(E_GetAuxFunctionList\\); "
     "choose it with --module to use it without one"},
    {"InitialisationFails", P11SIM_INITFAIL_MODULE,
     "tokradmin: C_Initialize of the PKCS#11 module .*/libtkrvx_p11.so failed: CKR_DEVICE_ERROR"},
};

INSTANTIATE_TEST_SUITE_P(ModuleBindingDeathTest, ModuleBindingFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
