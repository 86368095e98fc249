// SPDX-License-Identifier: Apache-2.0
// GnuTLS's p11tool and certtool finding the token through p11-kit's registration of the
// module and naming its objects by PKCS#11 URIs (RFC 7512).
#include <fstream>

#include "client_fixture.h"

namespace p11_test {
namespace {

using tokra_test::CommandRun;
using tokra_test::RunCommand;

// Drives GnuTLS's command-line tools against the token and checks their text output and exit
// status. The constructor tells the base fixture which programs the tests depend on, and SetUp
// registers the module, so no command here carries a module path. Both tests put a key pair on the
// token first: one compares what is listed with and without a login, the other has the token's key
// sign a certificate that OpenSSL then checks.
class GnuTls : public RegisteredClientTest {
 protected:
  GnuTls() : RegisteredClientTest({"p11tool", "certtool", "openssl", "pkcs11-tool"}) {}

  void SetUp() override {
    RegisteredClientTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so it has to be tested here
    // before going on.
    if (!IsSkipped()) Register();
  }
};

TEST_F(GnuTls, ListsTheTokenAndItsObjects) {
  PutKeyPair();
  // A fatal assertion inside PutKeyPair returns only from that helper, so the test must stop
  // itself.
  ASSERT_FALSE(HasFailure());
  const CommandRun tokens = Run("p11tool --list-tokens");
  EXPECT_TRUE(Contains(tokens.output, "URL: pkcs11:model=Tokra9000;")) << tokens.output;
  EXPECT_TRUE(Contains(tokens.output, std::string("Label: ") + kClientToken)) << tokens.output;

  // No PIN is given, so the private key must stay out of this listing. The %20 is the URI form of
  // the space in the label.
  const CommandRun publicObjects = Run("p11tool --list-all 'pkcs11:token=Client%20Token'");
  ASSERT_EQ(publicObjects.status, 0) << publicObjects.output;
  EXPECT_TRUE(Contains(publicObjects.output, "Type: X.509 Certificate (RSA-2048)")) << publicObjects.output;
  EXPECT_TRUE(Contains(publicObjects.output, "Type: Public key (RSA-2048)")) << publicObjects.output;
  EXPECT_TRUE(Contains(publicObjects.output, "token=Client%20Token;id=%01;object=Client%20Key;type=cert"))
      << publicObjects.output;
  EXPECT_FALSE(Contains(publicObjects.output, "Private key")) << publicObjects.output;

  const CommandRun privateObjects =
      Run(std::string("p11tool --login --set-pin=") + kUserPin + " --list-privkeys 'pkcs11:token=Client%20Token'");
  ASSERT_EQ(privateObjects.status, 0) << privateObjects.output;
  EXPECT_TRUE(Contains(privateObjects.output, "Type: Private key (RSA-2048)")) << privateObjects.output;
}

TEST_F(GnuTls, CerttoolSignsACertificateWithTheKeyOnTheToken) {
  const ClientKeyFiles files = PutKeyPair();
  ASSERT_FALSE(HasFailure());
  const std::string templateFile = Dir() + "/template.cfg";
  // The temporary stream closes at the end of the statement, so the template is on disk before
  // certtool reads it.
  std::ofstream(templateFile) << "cn = \"Signed By certtool\"\nexpiration_days = 2\n";
  const std::string made = Dir() + "/made.pem";
  const CommandRun signedByTool =
      Run(std::string("GNUTLS_PIN=") + kUserPin + " certtool --generate-self-signed --load-privkey '" + kClientKeyUri +
          "' --template " + templateFile + " --outfile " + made);
  ASSERT_EQ(signedByTool.status, 0) << signedByTool.output;

  // A self-signed certificate is its own issuer, so it serves as the CA file too.
  const CommandRun verified = RunCommand("openssl verify -CAfile " + made + " " + made);
  EXPECT_EQ(verified.status, 0) << verified.output;
  EXPECT_EQ(RunCommand("openssl x509 -in " + made + " -noout -pubkey").output,
            RunCommand("openssl pkey -in " + files.key + " -pubout").output);
}

}  // namespace
}  // namespace p11_test
