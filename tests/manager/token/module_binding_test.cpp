// SPDX-License-Identifier: Apache-2.0
// Loading of modules the program must refuse. Each case runs in a child process of its
// own: the stand-in's variants share one library name, so one process can hold only one.
#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
