// SPDX-License-Identifier: Apache-2.0
// p11-kit listing the module, and the token in it, once a configuration registers it.
#include "client_fixture.h"

namespace p11_test {
namespace {

using tokra_test::CommandRun;

// Checks that p11-kit lists the module with its token only after Register has run, by comparing
// the listing before and after.
class P11Kit : public RegisteredClientTest {
 protected:
  P11Kit() : RegisteredClientTest({"p11-kit"}) {}
};

TEST_F(P11Kit, ListsTheModuleOnceRegistered) {
  usbsim_personalisation options{};
  // The label is what the last check looks for in p11-kit's token line.
  options.label = kClientToken;
  AddToken(&options);
  const std::string entry = std::string("tkr9k-pkcs11: ") + kModulePath + "\n";
  const CommandRun before = Run("p11-kit list-modules");
  // Without this check, a registration already present on the host could make the later
  // expectations pass on its own.
  EXPECT_FALSE(Contains(before.output, entry)) << before.output;

  Register();
  const CommandRun after = Run("p11-kit list-modules");
  ASSERT_EQ(after.status, 0) << after.output;
  EXPECT_TRUE(Contains(after.output, entry)) << after.output;
  EXPECT_TRUE(Contains(after.output, "library-description: Tokra9000 PKCS#11 module")) << after.output;
  EXPECT_TRUE(Contains(after.output, std::string("token: ") + kClientToken)) << after.output;
}

}  // namespace
}  // namespace p11_test
