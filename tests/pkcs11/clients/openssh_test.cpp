// SPDX-License-Identifier: Apache-2.0
// OpenSSH's ssh-keygen reading the public key of the token through the module.
#include <sstream>

#include "client_fixture.h"

namespace p11_test {
namespace {

using tokra_test::CommandRun;
using tokra_test::RunCommand;

class OpenSsh : public ClientTest {
 protected:
  OpenSsh() : ClientTest({"ssh-keygen", "openssl", "pkcs11-tool"}) {}
};

// "ssh-rsa AAAA..." without the comment that follows.
std::string KeyWords(const std::string& line) {
  std::istringstream words(line);
  std::string type;
  std::string key;
  words >> type >> key;
  return type + " " + key;
}

TEST_F(OpenSsh, PrintsThePublicKeyOnTheToken) {
  const ClientKeyFiles files = PutKeyPair();
  ASSERT_FALSE(HasFailure());
  const CommandRun expected = RunCommand("ssh-keygen -y -f " + files.key);
  ASSERT_EQ(expected.status, 0) << expected.output;
  ASSERT_TRUE(expected.output.starts_with("ssh-rsa AAAA")) << expected.output;

  const CommandRun listed = Run(std::string("ssh-keygen -D ") + kModulePath);
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find(KeyWords(expected.output) + " "), std::string::npos) << listed.output;
}

}  // namespace
}  // namespace p11_test
