// SPDX-License-Identifier: Apache-2.0
// PEM and OpenSSH exports, byte for byte against the openssl and ssh-keygen command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>

#include "data/export_formats.h"
#include "shell_command.h"
#include "temp_dir.h"

namespace {

// Compares exported PEM and OpenSSH text with what openssl and ssh-keygen produce from the same
// key. The fixture makes a key and certificate in a scratch folder and keeps the DER bytes in
// der_. Tests export from those bytes and run the tools on the files beside them. A last test
// feeds RsaPublicKey numbers directly, without files.
std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<unsigned char> KeyNumber(const EVP_PKEY& key, const char* name) {
  // Starting from null makes OpenSSL allocate the number, which this function then has to free.
  // The bytes come out big-endian without leading zeros, and an empty result means the key has no
  // such number.
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(&key, name, &number) != 1) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  BN_free(number);
  return bytes;
}

// A self-signed certificate with its key, made by the openssl command line in a fresh folder.
class ExportFormats : public testing::Test {
 protected:
  void SetUp() override { MakeCertificate("rsa:1024"); }

  // May be called again within a test: it overwrites the key and certificate files and der_
  // together, so they always match. The -nodes option leaves the key unencrypted, so later
  // commands need no passphrase.
  void MakeCertificate(const std::string& key) {
    Run("openssl req -x509 -newkey " + key + " -nodes -keyout key.pem -out cert.pem -subj /CN=Export -days 2" +
        " && openssl x509 -in cert.pem -outform DER -out cert.der");
    der_ = Bytes(dir_.Read("cert.der"));
  }

  // Runs the command in the scratch folder and fails the test when it fails.
  std::string Run(const std::string& command) {
    const tokra_test::CommandRun run = tokra_test::RunCommand("cd '" + dir_.Path() + "' && " + command);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
    return run.output;
  }

  // What the command writes into out.txt.
  std::string Output(const std::string& command) {
    // Only standard output goes to the file, which keeps anything written to standard error out of
    // the byte comparison. Each call overwrites the file.
    Run(command + " > out.txt");
    return dir_.Read("out.txt");
  }

  TempDir dir_;
  std::vector<unsigned char> der_;
};

TEST_F(ExportFormats, CertificatePemIsOpensslsPem) {
  EXPECT_EQ(tokra::CertificatePem(der_), Output("openssl x509 -inform DER -in cert.der -outform PEM"));
}

TEST_F(ExportFormats, CertificatePublicKeyIsOpensslsPublicKey) {
  const tokra::EvpPkeyPtr key = tokra::CertificatePublicKey(der_);
  ASSERT_TRUE(key);
  const std::string expected = Output("openssl pkey -in key.pem -pubout");
  EXPECT_EQ(tokra::PublicKeyPem(*key), expected);
  // Getting the same text from the certificate confirms that the private key file and the
  // certificate belong together.
  EXPECT_EQ(expected, Output("openssl x509 -in cert.pem -pubkey -noout"));
}

TEST_F(ExportFormats, RsaKeyFromModulusAndExponentIsOpensslsPublicKey) {
  const tokra::EvpPkeyPtr fromCertificate = tokra::CertificatePublicKey(der_);
  ASSERT_TRUE(fromCertificate);
  std::vector<unsigned char> modulus = KeyNumber(*fromCertificate, OSSL_PKEY_PARAM_RSA_N);
  const std::vector<unsigned char> exponent = KeyNumber(*fromCertificate, OSSL_PKEY_PARAM_RSA_E);
  const std::string expected = Output("openssl rsa -in key.pem -pubout");
  // The first pass uses the modulus without leading zeros, the second with one in front. Both must
  // give the same PEM.
  for (int leadingZeros = 0; leadingZeros < 2; ++leadingZeros) {
    const tokra::EvpPkeyPtr key = tokra::RsaPublicKey(modulus, exponent);
    ASSERT_TRUE(key) << leadingZeros;
    EXPECT_EQ(tokra::PublicKeyPem(*key), expected) << leadingZeros;
    modulus.insert(modulus.begin(), 0x00);  // a module may store the modulus with a leading zero
  }
}

TEST_F(ExportFormats, AuthorizedKeysLineIsSshKeygensKey) {
  // The 32-bit root has no OpenSSH client.
  if (tokra_test::RunCommand("command -v ssh-keygen").status != 0) GTEST_SKIP() << "ssh-keygen is not installed";
  const tokra::EvpPkeyPtr key = tokra::CertificatePublicKey(der_);
  ASSERT_TRUE(key);
  Run("openssl pkey -in key.pem -pubout -out public.pem");
  // ssh-keygen prints the key without a comment, which is the form expected for an empty comment.
  std::string expected = Output("ssh-keygen -i -m PKCS8 -f public.pem");
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(expected.back(), '\n');
  EXPECT_EQ(tokra::AuthorizedKeysLine(*key, ""), expected);
  // The comment goes between the key and the newline, so the newline is taken off before the
  // longer line is put together.
  expected.pop_back();
  EXPECT_EQ(tokra::AuthorizedKeysLine(*key, "alice@token"), expected + " alice@token\n");
  // ssh-keygen takes the line back and finds the same key in it.
  dir_.Write("line.pub", tokra::AuthorizedKeysLine(*key, "alice@token").value_or(""));
  EXPECT_EQ(Output("ssh-keygen -e -m PKCS8 -f line.pub"), dir_.Read("public.pem"));
}

TEST_F(ExportFormats, NonRsaKeysHavePemButNoSshRsaLine) {
  // Replaces the RSA files from set-up with an elliptic curve pair.
  MakeCertificate("ec -pkeyopt ec_paramgen_curve:P-256");
  const tokra::EvpPkeyPtr key = tokra::CertificatePublicKey(der_);
  ASSERT_TRUE(key);
  EXPECT_EQ(tokra::PublicKeyPem(*key), Output("openssl pkey -in key.pem -pubout"));
  EXPECT_EQ(tokra::AuthorizedKeysLine(*key, ""), std::nullopt);
}

TEST_F(ExportFormats, CommentsWithLineBreaksAreRefused) {
  const tokra::EvpPkeyPtr key = tokra::CertificatePublicKey(der_);
  ASSERT_TRUE(key);
  // An authorized_keys file holds one key per line, so a line break in the comment would begin a
  // new entry.
  EXPECT_EQ(tokra::AuthorizedKeysLine(*key, "a\nssh-rsa"), std::nullopt);
  EXPECT_EQ(tokra::AuthorizedKeysLine(*key, "a\r"), std::nullopt);
}

TEST_F(ExportFormats, CertificatesMustBeExactlyOneDerCertificate) {
  std::vector<unsigned char> trailing = der_;
  trailing.push_back(0x00);
  std::vector<unsigned char> cut(der_.begin(), der_.end() - 1);
  // Empty input, one byte too many, one byte too few and plain text must be refused by both
  // functions.
  for (const auto& bytes : {std::vector<unsigned char>{}, trailing, cut, Bytes("not a certificate")}) {
    EXPECT_EQ(tokra::CertificatePem(bytes), std::nullopt);
    EXPECT_FALSE(tokra::CertificatePublicKey(bytes));
  }
}

TEST(RsaPublicKey, RefusesNumbersNoKeyHas) {
  // 128 bytes of 8 bits with the top bit set make exactly 1024 bits.
  const std::vector<unsigned char> modulus(128, 0xC3);  // odd, 1024 bits
  const std::vector<unsigned char> f4 = {0x01, 0x00, 0x01};
  struct Case {
    const char* name;
    std::vector<unsigned char> modulus, exponent;
  };
  std::vector<unsigned char> even = modulus;
  // Clears the lowest bit and leaves the length as it was, so only the parity differs from the
  // accepted modulus.
  even.back() = 0xC2;
  // Each case breaks one rule. The exponent may not equal the modulus or exceed it, as 65537 does
  // with a modulus of 15. The overlong modulus is odd, so its parity is not what gets it refused.
  const Case cases[] = {
      {"EmptyModulus", {}, f4},
      {"EmptyExponent", modulus, {}},
      {"EvenModulus", even, f4},
      {"ExponentOne", modulus, {0x01}},
      {"EvenExponent", modulus, {0x01, 0x00, 0x00}},
      {"ExponentNotBelowModulus", modulus, modulus},
      {"ExponentLongerThanModulus", {0x0F}, f4},
      {"ModulusTooLong", std::vector<unsigned char>(tokra::kMaxExportModulusLength + 1, 0x01), f4},
  };
  for (const Case& c : cases) EXPECT_FALSE(tokra::RsaPublicKey(c.modulus, c.exponent)) << c.name;
  // The unchanged numbers are accepted, which shows that the refusals above come from what each
  // case altered.
  EXPECT_TRUE(tokra::RsaPublicKey(modulus, f4));
}

}  // namespace
