// SPDX-License-Identifier: Apache-2.0
// The URIs of a stand-in token and its objects, as GnuTLS's p11tool reads them.
#include <gtest/gtest.h>

#include <string>

#include "data/pkcs11_uri.h"
#include "shell_command.h"
#include "support/user_session.h"
#include "temp_dir.h"
#include "token/key_operations.h"

namespace {

class UriPeer : public UserSessionTest {
 protected:
  void SetUp() override {
#ifdef TOKRA_SANITIZED
    GTEST_SKIP() << "p11tool cannot load a sanitizer-instrumented module";
#endif
    if (tokra_test::RunCommand("command -v p11tool").status != 0) GTEST_SKIP() << "p11tool is not installed";
    // Runs after the checks, since GTEST_SKIP returns from SetUp and a skipped test then opens no
    // session.
    UserSessionTest::SetUp();
  }

  // What p11tool lists for the URI, with the token's state as this process holds it.
  std::string ListAll(const std::string& uri) {
    const std::string scenario = dir_.File("scenario");
    EXPECT_EQ(p11sim_save_scenario(scenario.c_str()), CKR_OK);
    // Single quotes keep the shell away from the URI's semicolons. The encoding lets an apostrophe
    // pass, so a label used here must not contain one.
    const tokra_test::CommandRun run =
        tokra_test::RunCommand("P11SIM_CONTROL=off P11SIM_SCENARIO='" + scenario +
                               "' p11tool --provider " P11SIM_MODULE " --list-all '" + uri + "' 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
  }

  TempDir dir_;
};

TEST_F(UriPeer, FindsExactlyTheObjectItsUriNames) {
  // Mixes characters that must be encoded, such as the slash and percent sign, with "=" and "&",
  // which pass, and a two-byte UTF-8 letter.
  const std::string label = "a b/c;d?e%f=g&h K\xC3\xA4se";
  const std::vector<CK_BYTE> id = {0x00, 0xFF, 'A'};
  tokra::KeyPairHandles named, other;
  ASSERT_EQ(tokra::GenerateRsaKeyPair(p11_, session_, {1024, label, id}, named), CKR_OK);
  ASSERT_EQ(tokra::GenerateRsaKeyPair(p11_, session_, {1024, "a b", {0x01}}, other), CKR_OK);
  CK_TOKEN_INFO token{};
  ASSERT_EQ(p11_->C_GetTokenInfo(standin::kReadySlot, &token), CKR_OK);
  const std::vector<unsigned char> labelBytes(label.begin(), label.end());

  const std::string listed = ListAll(tokra::ObjectUri(token, {labelBytes, id, CKO_PUBLIC_KEY}));
  EXPECT_NE(listed.find("Label: " + label), std::string::npos) << listed;
  EXPECT_NE(listed.find("ID: 00:ff:41"), std::string::npos) << listed;
  // The listing counts from 0, so "Object 1:" would mean a second match.
  EXPECT_EQ(listed.find("Object 1:"), std::string::npos) << listed;

  const std::string all = ListAll(tokra::TokenUri(token));
  // The line break tells "a b" from the other label, which starts with the same characters.
  EXPECT_NE(all.find("Label: a b\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Label: " + label), std::string::npos) << all;
}

}  // namespace
