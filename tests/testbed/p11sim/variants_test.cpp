// SPDX-License-Identifier: Apache-2.0
// The module builds for start-up tests, loaded the way an application loads
// a PKCS#11 module.
#include "pkcs11_api.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace p11sim_test {
namespace {

// Loads module builds with dlopen and checks what they export and how C_Initialize answers. The
// parameterised test goes from a library path to C_GetFunctionList and then through the list it
// returns, while E_GetAuxFunctionList is looked up by name on its own. The expected C_Initialize
// result also decides whether C_Finalize is called.
struct VariantCase {
  const char* path;
  bool hasExtensions;
  CK_RV initializeResult;
};

class Variants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(Variants, ExportsAndInitializeAsBuilt) {
  const VariantCase& c = GetParam();
  void* library = dlopen(c.path, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
  ASSERT_NE(getFunctionList, nullptr);
  CK_FUNCTION_LIST* list = nullptr;
  ASSERT_EQ(getFunctionList(&list), CKR_OK);
  // Not asserted like the symbol above, since a null result is the expected outcome for the build
  // with hasExtensions false.
  auto getExtensions = reinterpret_cast<E_GetAuxFunctionListFn>(dlsym(library, "E_GetAuxFunctionList"));
  EXPECT_EQ(getExtensions != nullptr, c.hasExtensions);
  EXPECT_EQ(list->C_Initialize(nullptr), c.initializeResult);
  if (c.initializeResult == CKR_OK) {
    EXPECT_EQ(list->C_Finalize(nullptr), CKR_OK);
  }
  dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(Builds, Variants,
                         ::testing::Values(VariantCase{P11SIM_MODULE, true, CKR_OK},
                                           VariantCase{P11SIM_MODULE_NOAUX, false, CKR_OK},
                                           VariantCase{P11SIM_MODULE_INITFAIL, true, CKR_DEVICE_ERROR}));

}  // namespace
}  // namespace p11sim_test
