// SPDX-License-Identifier: Apache-2.0
// OpenSSL 3 with the PKCS#11 engine signing with the key on the token: a self-signed
// certificate, and the client's proof in a TLS 1.3 handshake on the loopback interface.
#include <fstream>
#include <regex>

#include "client_fixture.h"

namespace p11_test {
namespace {

using tokra_test::BackgroundCommand;
using tokra_test::CommandRun;
using tokra_test::RunCommand;

class OpenSslEngine : public ClientTest {
 protected:
  OpenSslEngine() : ClientTest({"openssl", "pkcs11-tool"}) {}

  void SetUp() override {
    ClientTest::SetUp();
    if (IsSkipped()) return;
    // The engine takes the module from OpenSSL's configuration; req wants its section.
    std::ofstream(m_config) << "openssl_conf = init\n[init]\nengines = engines\n[engines]\npkcs11 = pkcs11\n"
                               "[pkcs11]\nMODULE_PATH = "
                            << kModulePath << "\n[req]\ndistinguished_name = name\n[name]\n";
    if (RunCommand("OPENSSL_CONF=" + m_config + " openssl engine -t pkcs11").status != 0) {
      GTEST_SKIP() << "OpenSSL's PKCS#11 engine (libengine-pkcs11-openssl) is not installed";
    }
  }

  std::string Environment() const override { return "OPENSSL_CONF=" + m_config + " " + ClientTest::Environment(); }

  // The engine's name of the key on the token, with the PIN it logs in with.
  static std::string EngineKey() {
    return std::string("-engine pkcs11 -keyform engine -key '") + kClientKeyUri + ";pin-value=" + kUserPin + "'";
  }

  const std::string m_config = Dir() + "/openssl.cnf";
};

TEST_F(OpenSslEngine, SignsACertificateWithTheKeyOnTheToken) {
  const ClientKeyFiles files = PutKeyPair();
  ASSERT_FALSE(HasFailure());
  const std::string made = Dir() + "/made.pem";
  const CommandRun request =
      Run("openssl req -new -x509 -days 2 -subj /CN=Signed-On-Token " + EngineKey() + " -out " + made);
  ASSERT_EQ(request.status, 0) << request.output;

  // The token's key signed it: it verifies under its own public key, which is the key's.
  const CommandRun verified = RunCommand("openssl verify -CAfile " + made + " " + made);
  EXPECT_EQ(verified.status, 0) << verified.output;
  const CommandRun madeKey = RunCommand("openssl x509 -in " + made + " -noout -pubkey");
  const CommandRun tokenKey = RunCommand("openssl pkey -in " + files.key + " -pubout");
  EXPECT_EQ(madeKey.output, tokenKey.output);
  EXPECT_TRUE(Contains(RunCommand("openssl x509 -in " + made + " -noout -subject").output, "CN = Signed-On-Token"));
}

TEST_F(OpenSslEngine, ClientOfATls13HandshakeSignsOnTheToken) {
  const ClientKeyFiles files = PutKeyPair();
  ASSERT_FALSE(HasFailure());
  const std::string serverKey = Dir() + "/server.key";
  const std::string serverCertificate = Dir() + "/server.pem";
  const CommandRun made = RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Server -keyout " +
                                     serverKey + " -out " + serverCertificate);
  ASSERT_EQ(made.status, 0) << made.output;

  // Port 0: the kernel picks a free one, which the server names in its ACCEPT line. It
  // asks for the client's certificate and accepts only the one on the token.
  BackgroundCommand server("exec openssl s_server -accept 127.0.0.1:0 -naccept 1 -tls1_3 -cert " + serverCertificate +
                           " -key " + serverKey + " -Verify 1 -verify_return_error -CAfile " + files.certificate);
  const std::string accept = server.WaitForLine("ACCEPT ");
  std::smatch port;
  ASSERT_TRUE(std::regex_match(accept, port, std::regex("ACCEPT 127\\.0\\.0\\.1:([0-9]+)"))) << server.Finish().output;

  const CommandRun client =
      Run("openssl s_client -connect 127.0.0.1:" + port[1].str() + " -tls1_3 -CAfile " + serverCertificate +
          " -verify_return_error -cert " + files.certificate + " " + EngineKey() + " </dev/null");
  const CommandRun served = server.Finish();
  ASSERT_EQ(client.status, 0) << client.output << served.output;
  EXPECT_TRUE(Contains(client.output, "New, TLSv1.3")) << client.output;
  EXPECT_EQ(served.status, 0) << served.output;
  EXPECT_TRUE(Contains(served.output, "subject=CN = Client")) << served.output;
  EXPECT_TRUE(Contains(served.output, "Peer signature type: RSA-PSS")) << served.output;
}

}  // namespace
}  // namespace p11_test
