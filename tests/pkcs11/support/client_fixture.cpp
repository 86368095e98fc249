// SPDX-License-Identifier: Apache-2.0
#include "client_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace p11_test {

using tokra_test::CommandRun;
using tokra_test::RunCommand;

// A skip returns from this function alone, so an overriding SetUp has to ask IsSkipped() before it
// goes on. The first missing program ends the search.
void ClientTest::SetUp() {
#ifdef TKRVX_P11_SANITIZED
  GTEST_SKIP() << "a program built elsewhere cannot load a sanitizer-instrumented module";
#endif
  for (const std::string& program : m_programs) {
    if (RunCommand("command -v " + program).status != 0) GTEST_SKIP() << program << " is not installed";
  }
}

// Tokens are held by pointer, so a returned reference stays valid when later calls grow the
// vector.
tkr9k_test::VirtualToken& ClientTest::AddToken(const usbsim_personalisation* options) {
  m_tokens.push_back(std::make_unique<tkr9k_test::VirtualToken>());
  tkr9k_test::VirtualToken& token = *m_tokens.back();
  if (options != nullptr) {
    EXPECT_EQ(usbsim_state_create(token.StatePath().c_str(), USBSIM_PERSONALISED, options), 0) << usbsim_last_error();
  }
  // The line is appended, which keeps earlier tokens on the bus, and the temporary stream closes
  // with the statement, so a program started next finds the line in the file.
  std::ofstream(m_busFile, std::ios::app) << "token " << token.Bus() << " 003 " << token.StatePath() << "\n";
  return token;
}

ClientKeyFiles ClientTest::PutKeyPair() {
  usbsim_personalisation options{};
  options.label = kClientToken;
  AddToken(&options);
  ClientKeyFiles files{Dir() + "/client.key", Dir() + "/client.pem"};
  const std::string der = Dir() + "/client.der";
  const std::string publicKey = Dir() + "/client.pub";
  // Runs without the bus environment, as no token is involved yet. The && chain lets one status
  // stand for all three commands.
  const CommandRun made =
      RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Client -keyout " + files.key + " -out " +
                 files.certificate + " && openssl x509 -in " + files.certificate + " -outform DER -out " + der +
                 " && openssl pkey -in " + files.key + " -pubout -outform DER -out " + publicKey);
  EXPECT_EQ(made.status, 0) << made.output;
  const std::string tool =
      std::string("pkcs11-tool --module ") + kModulePath + " --login --pin " + kUserPin + " --id 01 ";
  // The first entry fixes the pair type for the other two. All three objects get the same id and
  // label, which ties the key halves and the certificate together.
  for (const auto& [file, type] : {std::pair{files.key, "privkey"}, {publicKey, "pubkey"}, {der, "cert"}}) {
    const CommandRun written = Run(tool + "--label 'Client Key' --write-object " + file + " --type " + type);
    EXPECT_EQ(written.status, 0) << written.output;
  }
  return files;
}

std::string ClientTest::Environment() const { return "USBSIM_BUS_FILE=" + m_busFile + " LD_PRELOAD=" TKRVX_USBSIM; }

// The environment words apply to the first simple command of the line; what follows a && or a pipe
// would run without them.
CommandRun ClientTest::Run(const std::string& command) const { return RunCommand(Environment() + " " + command); }

void RegisteredClientTest::SetUp() {
  ClientTest::SetUp();
  std::filesystem::create_directories(m_modules);
  if (IsSkipped() || getuid() != 0) return;
  const CommandRun asUser = RunCommand("unshare --user true");
  if (asUser.status == 0) {
    // The env is needed because assignments after unshare are no longer read as such by the shell.
    m_namespace = "unshare --user env ";
    return;
  }
  // A chroot, as the 32-bit root, refuses user namespaces but grants mount namespaces: there
  // the folder is laid over p11-kit's system folder, in a private mount namespace.
  const CommandRun ownMounts = RunCommand("unshare --mount true");
  if (ownMounts.status == 0) {
    // The folder that ends these words becomes $0 of the inner shell, and everything appended
    // after it becomes "$@", which env runs once the mount is in place.
    m_namespace =
        "unshare --mount sh -c 'mount --bind \"$0\" " P11_KIT_SYSTEM_MODULES " && exec env \"$@\"' " + m_modules + " ";
    return;
  }
  GTEST_SKIP() << "p11-kit reads no user configuration for root, and neither a user namespace to run as another "
                  "user nor a mount namespace to lay the folder over p11-kit's own is granted here: "
               << asUser.output << ownMounts.output;
}

void RegisteredClientTest::Register() const {
  std::ofstream(m_modules + "/tkr9k-pkcs11.module") << "module: " << kModulePath << "\n";
}

// The configuration folder is set outside the namespace and inherited into it. The preload comes
// after the namespace words, so it reaches the program but not unshare.
std::string RegisteredClientTest::Environment() const {
  return "XDG_CONFIG_HOME=" + Dir() + "/config " + m_namespace + ClientTest::Environment();
}

}  // namespace p11_test
