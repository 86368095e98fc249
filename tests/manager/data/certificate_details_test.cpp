// SPDX-License-Identifier: Apache-2.0
// Certificate facts and issuer chains, with certificates made by the openssl command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data/certificate_details.h"
#include "shell_command.h"
#include "temp_dir.h"

namespace {

using tokra::ChainEnd;
using tokra::ValidityState;

// Checks ReadCertificateDetails and FindIssuerChain against certificates that the openssl command
// line makes while the test runs. A test builds PEM files with SelfSigned and Issued, turns them
// into bytes with Der, and takes its expected values from the literals it passed in or from what
// openssl prints. The files of one test share a folder and refer to each other by base name, so an
// issuer has to be made before anything it issues. The bracketed sections below are picked by name
// through the extensions argument.
constexpr char kConfig[] = R"([req]
distinguished_name = dn
[dn]
[root]
basicConstraints = critical,CA:TRUE,pathlen:1
keyUsage = critical,keyCertSign,cRLSign
[inter]
basicConstraints = critical,CA:TRUE
[leaf]
keyUsage = digitalSignature,keyEncipherment,decipherOnly
extendedKeyUsage = serverAuth,clientAuth,1.2.3.4.5
subjectAltName = DNS:host.example,email:a@example.org,IP:192.0.2.1,IP:2001:db8::1,URI:https://example.org/
[plain]
subjectKeyIdentifier = hash
)";

// Certificates made in a fresh folder; every name is also the file's base name.
class Certificates : public testing::Test {
 protected:
  // Written before any certificate is made, because the openssl commands name t.cnf both as
  // -config and as -extfile, relative to the folder.
  void SetUp() override { dir_.Write("t.cnf", kConfig); }

  // A failing command marks the test as failed but does not stop it, so the caller still gets the
  // output and later steps may fail in turn.
  std::string Run(const std::string& command) {
    const tokra_test::CommandRun run = tokra_test::RunCommand("cd '" + dir_.Path() + "' && " + command);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
    return run.output;
  }

  // Makes the key file once per name.
  void Key(const std::string& key) {
    // The part after || runs only when the key file is absent. Two certificates given the same key
    // name therefore share one key, which the loop and length tests depend on.
    Run("test -e " + key + ".key || openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + key +
        ".key 2>/dev/null");
  }

  void SelfSigned(const std::string& name, const std::string& key, const std::string& subject,
                  const std::string& extensions = "plain") {
    Key(key);
    Run("openssl req -x509 -new -config t.cnf -key " + key + ".key -utf8 -subj '" + subject +
        "' -days 30 -set_serial 1 -extensions " + extensions + " -out " + name + ".pem");
  }

  // Works in two steps: a request signed with the subject's own key, then a certificate signed
  // with issuerKey. The issuer name is copied from the subject of the issuer's PEM file, so that
  // file and its key must already exist.
  void Issued(const std::string& name, const std::string& key, const std::string& subject, const std::string& issuer,
              const std::string& issuerKey, const std::string& serial = "2", const std::string& extensions = "plain") {
    Key(key);
    Run("openssl req -new -config t.cnf -key " + key + ".key -utf8 -subj '" + subject + "' -out " + name +
        ".csr && openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " + issuerKey +
        ".key -set_serial " + serial + " -days 3 -extfile t.cnf -extensions " + extensions + " -out " + name +
        ".pem 2>&1");
  }

  std::vector<unsigned char> Der(const std::string& name) {
    Run("openssl x509 -in " + name + ".pem -outform DER -out " + name + ".der");
    const std::string der = dir_.Read(name + ".der");
    return {der.begin(), der.end()};
  }

  // The value openssl prints after "=" for the option.
  std::string Printed(const std::string& name, const std::string& option) {
    // For "serial=ABCDEF80" this returns "ABCDEF80". The cut is at the first "=", so a later one
    // in the value survives.
    std::string line = Run("openssl x509 -in " + name + ".pem -noout " + option);
    line = line.substr(line.find('=') + 1);
    return line.substr(0, line.find('\n'));
  }

  std::time_t PrintedTime(const std::string& name, const std::string& option) {
    // The shell's date turns openssl's printed date into seconds since 1970, and strtoll stops at
    // the newline that follows the digits.
    return std::strtoll(Run("date -u -d \"" + Printed(name, option) + "\" +%s").c_str(), nullptr, 10);
  }

  // GoogleTest builds a new fixture for each test, so tests can reuse names such as "root" without
  // sharing keys.
  TempDir dir_;
};

TEST_F(Certificates, DetailsOfALeafAreWhatOpensslPrints) {
  SelfSigned("root", "root", "/CN=Root/O=Example CA", "root");
  // The serial has its top bit set, so DER stores it with an extra leading zero byte, which must
  // not show up in the text. The subject holds a two-byte UTF-8 letter to check that names come
  // through as UTF-8.
  Issued("leaf", "leaf", "/CN=K\xC3\xA4se/O=Example/C=DE", "root", "root", "0xABCDEF80", "leaf");
  const auto details = tokra::ReadCertificateDetails(Der("leaf"), std::time(nullptr));
  ASSERT_TRUE(details);
  EXPECT_EQ(details->subject, (std::vector<std::string>{"CN=K\xC3\xA4se", "O=Example", "C=DE"}));
  EXPECT_EQ(details->issuer, (std::vector<std::string>{"CN=Root", "O=Example CA"}));
  EXPECT_EQ(details->serial, "ABCDEF80");
  EXPECT_EQ(details->serial, Printed("leaf", "-serial"));
  EXPECT_EQ(details->notBefore, PrintedTime("leaf", "-startdate"));
  EXPECT_EQ(details->notAfter, PrintedTime("leaf", "-enddate"));
  // Issued gives three days from now, so the current time lies inside the period.
  EXPECT_EQ(details->validity, ValidityState::kValid);
  EXPECT_EQ(details->keyAlgorithm, "RSA");
  EXPECT_EQ(details->keyBits, 1024);
  // Names come in the order of the key usage bits. decipherOnly is bit 8, the first one in the
  // second byte, so reading a single byte would lose it.
  EXPECT_EQ(details->keyUsage, (std::vector<std::string>{"digitalSignature", "keyEncipherment", "decipherOnly"}));
  // The last usage has no registered name and is expected in dotted form.
  EXPECT_EQ(details->extendedKeyUsage, (std::vector<std::string>{"serverAuth", "clientAuth", "1.2.3.4.5"}));
  // The expected text differs from the config: the prefix is "IP Address", and 2001:db8::1 is
  // written out in full with capital hex digits.
  EXPECT_EQ(details->subjectAltNames,
            (std::vector<std::string>{"DNS:host.example", "email:a@example.org", "IP Address:192.0.2.1",
                                      "IP Address:2001:DB8:0:0:0:0:0:1", "URI:https://example.org/"}));
  EXPECT_FALSE(details->basicConstraints);
  EXPECT_EQ(details->sha1Fingerprint, Printed("leaf", "-fingerprint -sha1"));
  EXPECT_EQ(details->sha256Fingerprint, Printed("leaf", "-fingerprint -sha256"));
}

TEST_F(Certificates, ConstraintsOfAuthorities) {
  SelfSigned("root", "root", "/CN=Root", "root");
  Issued("inter", "inter", "/CN=Inter", "root", "root", "3", "inter");
  const auto root = tokra::ReadCertificateDetails(Der("root"), std::time(nullptr));
  const auto inter = tokra::ReadCertificateDetails(Der("inter"), std::time(nullptr));
  ASSERT_TRUE(root && inter);
  ASSERT_TRUE(root->basicConstraints && inter->basicConstraints);
  EXPECT_TRUE(root->basicConstraints->ca);
  EXPECT_EQ(root->basicConstraints->pathLength, 1);
  EXPECT_EQ(root->keyUsage, (std::vector<std::string>{"keyCertSign", "cRLSign"}));
  EXPECT_TRUE(inter->basicConstraints->ca);
  // The inter section sets CA:TRUE without a pathlen, so no path length may be reported, unlike
  // the 1 of the root.
  EXPECT_FALSE(inter->basicConstraints->pathLength);
  EXPECT_TRUE(inter->keyUsage.empty());
  EXPECT_TRUE(inter->extendedKeyUsage.empty());
  EXPECT_TRUE(inter->subjectAltNames.empty());
}

TEST_F(Certificates, ValidityStateFollowsTheGivenTime) {
  SelfSigned("root", "root", "/CN=Root");
  const std::vector<unsigned char> der = Der("root");
  // Time 0 serves only to learn the dates. A certificate outside its period still has details, so
  // this read succeeds.
  const auto details = tokra::ReadCertificateDetails(der, 0);
  ASSERT_TRUE(details);
  const struct {
    std::time_t now;
    // Both ends belong to the validity period: notBefore and notAfter themselves are valid, and
    // one second beyond either end changes the state.
    ValidityState state;
  } cases[] = {{details->notBefore - 1, ValidityState::kNotYetValid},
               {details->notBefore, ValidityState::kValid},
               {details->notAfter, ValidityState::kValid},
               {details->notAfter + 1, ValidityState::kExpired}};
  for (const auto& c : cases) EXPECT_EQ(tokra::ReadCertificateDetails(der, c.now)->validity, c.state) << c.now;
}

TEST_F(Certificates, OnlyOneWholeDerCertificateHasDetails) {
  SelfSigned("root", "root", "/CN=Root");
  std::vector<unsigned char> der = Der("root");
  EXPECT_FALSE(tokra::ReadCertificateDetails({}, 0));
  // One byte short, the data no longer fills the length its header states. The time 0 is not what
  // causes the refusal, as the validity test reads details with it.
  EXPECT_FALSE(tokra::ReadCertificateDetails(std::span(der).first(der.size() - 1), 0));
  // A complete certificate followed by one extra byte is refused too, so the input must end
  // exactly where the certificate does.
  der.push_back(0);
  EXPECT_FALSE(tokra::ReadCertificateDetails(der, 0));
}

TEST_F(Certificates, ChainsFollowIssuersWhoseKeysVerify) {
  SelfSigned("root", "root", "/CN=Root", "root");
  Issued("inter", "inter", "/CN=Inter", "root", "root", "3", "inter");
  Issued("leaf", "leaf", "/CN=Leaf", "inter", "inter");
  // Same name as the intermediate, another key: it signed nothing here.
  SelfSigned("fake", "fake", "/CN=Inter");
  const auto leaf = Der("leaf"), inter = Der("inter"), root = Der("root"), fake = Der("fake");
  // Holds no certificate. Further down in a list such an entry is passed over, while as the start
  // it gives an empty chain.
  const std::vector<unsigned char> junk = {0x30, 0x03, 0x02, 0x01, 0x00};
  // issuers holds indexes into list, nearest issuer first, and leaves out the start itself.
  struct Case {
    const char* name;
    std::vector<std::vector<unsigned char>> list;
    std::size_t start;
    std::vector<std::size_t> issuers;
    ChainEnd end;
  };
  // In AnyOrder the leaf at 1 leads to the intermediate at 2 and then the root at 0. In
  // SameNameOtherKeySkipped the search from 0 passes the junk at 1 and the impostor at 2, whose
  // key does not verify the leaf, and goes on to 3 and 4. A start past the end gives an empty
  // chain instead of a failure.
  const Case cases[] = {
      {"Complete", {leaf, inter, root}, 0, {1, 2}, ChainEnd::kSelfSigned},
      {"AnyOrder", {root, leaf, inter}, 1, {2, 0}, ChainEnd::kSelfSigned},
      {"FromTheMiddle", {leaf, inter, root}, 1, {2}, ChainEnd::kSelfSigned},
      {"RootAlone", {root}, 0, {}, ChainEnd::kSelfSigned},
      {"IntermediateMissing", {leaf, root}, 0, {}, ChainEnd::kIssuerMissing},
      {"RootMissing", {leaf, inter}, 0, {1}, ChainEnd::kIssuerMissing},
      {"SameNameOtherKeySkipped", {leaf, junk, fake, inter, root}, 0, {3, 4}, ChainEnd::kSelfSigned},
      {"OnlyTheImpostor", {leaf, fake}, 0, {}, ChainEnd::kIssuerMissing},
      {"UndecodableStart", {junk, root}, 0, {}, ChainEnd::kIssuerMissing},
      {"StartOutOfRange", {root}, 1, {}, ChainEnd::kIssuerMissing},
  };
  for (const Case& c : cases) {
    const tokra::IssuerChain chain = tokra::FindIssuerChain(c.list, c.start);
    EXPECT_EQ(chain.issuers, c.issuers) << c.name;
    EXPECT_EQ(chain.end, c.end) << c.name;
  }
}

TEST_F(Certificates, ChainsThatLoopAreRefused) {
  // A and B each issued by the other, made with stand-in self-signed issuers of the same names.
  SelfSigned("a0", "a", "/CN=A");
  SelfSigned("b0", "b", "/CN=B");
  // b0 and the later b have the same name and key, so a signature made with b0 also verifies
  // against b. That is how two certificates can each be the other's issuer.
  Issued("a", "a", "/CN=A", "b0", "b");
  Issued("b", "b", "/CN=B", "a0", "a");
  Issued("c", "c", "/CN=C", "a0", "a");
  const auto a = Der("a"), b = Der("b"), c = Der("c");
  // A leads to B at index 1, and B leads back to A. The repeated certificate is not added a second
  // time, so only index 1 is listed.
  const tokra::IssuerChain fromA = tokra::FindIssuerChain(std::vector{a, b}, 0);
  EXPECT_EQ(fromA.issuers, (std::vector<std::size_t>{1}));
  EXPECT_EQ(fromA.end, ChainEnd::kLoop);
  // Here the loop does not include the start: C leads to A, A to B, and B to A again. Comparing
  // only with the start would miss it.
  const tokra::IssuerChain fromC = tokra::FindIssuerChain(std::vector{c, a, b}, 0);
  EXPECT_EQ(fromC.issuers, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(fromC.end, ChainEnd::kLoop);
}

TEST_F(Certificates, ChainsAreBounded) {
  // One key signs them all: certificate n is issued by n+1, the last one by a name not listed.
  const std::size_t count = tokra::kMaxChainLength + 2;
  // This signs the last listed certificate but never enters the list, so a chain that gets that
  // far ends with a missing issuer.
  SelfSigned("n" + std::to_string(count), "k", "/CN=n" + std::to_string(count));
  std::vector<std::vector<unsigned char>> list(count);
  // Counts down because certificate n+1 must exist before it can issue n. Testing before
  // decrementing lets the unsigned index reach 0 and stop there.
  for (std::size_t n = count; n-- > 0;) {
    const std::string name = "n" + std::to_string(n);
    Issued(name, "k", "/CN=" + name, "n" + std::to_string(n + 1), "k", std::to_string(n + 2));
    list[n] = Der(name);
  }
  const tokra::IssuerChain chain = tokra::FindIssuerChain(list, 0);
  // The list holds two more certificates than the limit, so the start has one issuer too many and
  // the chain is cut at the limit.
  EXPECT_EQ(chain.issuers.size(), tokra::kMaxChainLength);
  EXPECT_EQ(chain.end, ChainEnd::kTooLong);
  // Starting at 3 leaves two issuers fewer than the limit, so the search runs to its natural end.
  EXPECT_EQ(tokra::FindIssuerChain(list, 3).end, ChainEnd::kIssuerMissing);
}

}  // namespace
