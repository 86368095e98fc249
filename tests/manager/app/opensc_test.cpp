// SPDX-License-Identifier: Apache-2.0
// The main window over OpenSC's module with no reader attached, chosen as `tokradmin
// --module` chooses one: a module without slots is shown, not refused.
#include <sys/stat.h>

#include "support/gui_app.h"
#include "support/window_fixture.h"
#include "token/module_binding.h"

namespace {

constexpr char kOpenSc[] = "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so";

class OpenScWithoutReader : public WindowFixture {
 protected:
  void SetUp() override {
    struct stat status {};
    if (stat(kOpenSc, &status) != 0) GTEST_SKIP() << kOpenSc << " is missing (Debian package opensc-pkcs11)";
    WindowFixture::SetUp();
  }
  void ResetModule() override {
    if (tokra::ProcessFunctionList() != nullptr) return;
    ModuleBinding::Choose(kOpenSc, tokra::ExtensionTable::kOptional);
    CK_FUNCTION_LIST_PTR p11 = LoadModule();
    ASSERT_NE(p11, nullptr) << ModuleBinding::Instance().Failure();
    tokra::SetProcessFunctionList(p11);
  }
};

TEST_F(OpenScWithoutReader, TheWindowShowsAModuleWithoutSlots) {
  ASSERT_TRUE(SlotRegistry::Instance().slots().empty()) << "a reader is attached to this machine";
  OpenWindow();
  EXPECT_TRUE(SlotItems().empty());
  EXPECT_EQ(RightPane(), Tree().SlotsInfoPanel());
  EXPECT_EQ(Tree().SlotsInfoPanel()->List()->GetItemCount(), 0);
  EXPECT_TRUE(gui::TakeMessages().empty());
}

}  // namespace
