// SPDX-License-Identifier: Apache-2.0
// Programs written elsewhere (OpenSC, OpenSSL, OpenSSH, GnuTLS, p11-kit) loading the
// module built for installation, with the virtual USB bus preloaded in front of libusb
// and the tokens on a bus file of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "shell_command.h"
#include "temp_dir.h"
#include "virtual_token.h"

namespace p11_test {

inline constexpr char kModulePath[] = TKRVX_P11_MODULE;
inline constexpr char kClientToken[] = "Client Token";
// The private key PutKeyPair writes, as RFC 7512 names it.
inline constexpr char kClientKeyUri[] = "pkcs11:token=Client%20Token;object=Client%20Key;type=private";

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Files below Dir() that PutKeyPair made.
struct ClientKeyFiles {
  std::string key;          // the private key, PEM
  std::string certificate;  // the self-signed certificate, PEM
};

class ClientTest : public ::testing::Test {
 protected:
  // The programs the test runs; it is skipped, saying which, where one is missing.
  explicit ClientTest(std::vector<std::string> programs) : m_programs(std::move(programs)) {}
  void SetUp() override;

  // A personalised token on the bus file; options override the defaults.
  tkr9k_test::VirtualToken& AddToken(const usbsim_personalisation* options = nullptr);
  // A token labelled kClientToken holding an RSA-2048 key pair and its self-signed
  // certificate (subject CN=Client), written by pkcs11-tool as objects labelled
  // "Client Key"; the user PIN is the default one.
  ClientKeyFiles PutKeyPair();
  // Runs a command line with the environment that puts its programs on the bus.
  tokra_test::CommandRun Run(const std::string& command) const;
  // The same environment as command line words.
  virtual std::string Environment() const;
  const std::string& Dir() const { return m_dir.Path(); }

 private:
  std::vector<std::string> m_programs;
  TempDir m_dir;
  std::string m_busFile = m_dir.Path() + "/buses";
  std::vector<std::unique_ptr<tkr9k_test::VirtualToken>> m_tokens;
};

// Programs that find the module through p11-kit, with the module registered in a
// configuration folder of the test's own. p11-kit reads such a user configuration only for
// users other than root, so as root they run as an unmapped user of a user namespace, or,
// where the machine refuses one, with the folder as p11-kit's system folder in a mount
// namespace of their own; where neither is granted the test is skipped.
class RegisteredClientTest : public ClientTest {
 protected:
  using ClientTest::ClientTest;
  void SetUp() override;
  std::string Environment() const override;
  // Writes the registration; the tests that look at p11-kit itself call it late.
  void Register() const;

 private:
  const std::string m_modules = Dir() + "/config/pkcs11/modules";
  std::string m_namespace;  // the command words that enter the namespace, if any
};

}  // namespace p11_test
