// SPDX-License-Identifier: Apache-2.0
// Certificate requests and key self-tests signed by a key pair made on the stand-in token,
// checked by the openssl command line.
#include <gtest/gtest.h>

#include <vector>

#include <openssl/ec.h>

#include "data/certificate_request.h"
#include "data/export_formats.h"
#include "data/key_self_test.h"
#include "shell_command.h"
#include "support/user_session.h"
#include "temp_dir.h"
#include "token/attribute_reader.h"
#include "token/key_operations.h"

namespace {

using tokra::SignatureScheme;

// Makes a 1024-bit RSA pair on the token for each test, then has certificate requests and key
// self-tests signed through a callback that reaches the token's private key. The public half is
// read back from the token as attributes and rebuilt as an OpenSSL key, so verification uses what
// the token reports. Outcomes are judged in two ways: the openssl tool, run inside a temporary
// directory, accepts the output, or the result names the step that failed. SetUp has to succeed
// before a test may use pair_ or publicKey_.
class TokenSigning : public UserSessionTest {
 protected:
  void SetUp() override {
    UserSessionTest::SetUp();
    // An ASSERT in the base SetUp returns only from that function. This check carries the failure
    // over, so no key pair is requested on a session that did not open.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(tokra::GenerateRsaKeyPair(p11_, session_, {1024, "request key", {0x01}}, pair_), CKR_OK);
    publicKey_ = PublicKeyOf(pair_);
    ASSERT_TRUE(publicKey_);
  }

  // The attribute values come back in the order of the requests, so numbers[0] is the modulus and
  // numbers[1] the exponent. EXPECT is used because ASSERT cannot return from a function with a
  // result; a short read therefore yields a null key, which SetUp turns into a fatal failure.
  tokra::EvpPkeyPtr PublicKeyOf(const tokra::KeyPairHandles& pair) {
    std::vector<std::vector<CK_BYTE>> numbers;
    const tokra::AttributeRequest requests[] = {{CKA_MODULUS}, {CKA_PUBLIC_EXPONENT}};
    EXPECT_EQ(tokra::ReadAttributes(p11_, session_, pair.publicKey, requests, numbers), tokra::AttributeRead::kRead);
    if (numbers.size() != 2) return tokra::EvpPkeyPtr(nullptr, &EVP_PKEY_free);
    return tokra::RsaPublicKey(numbers[0], numbers[1]);
  }

  // The key handle is captured by value but the session through this, so a callback must not
  // outlive the fixture. The token's return code is passed on unchanged, which lets the tests
  // below compare it with request.rv and the self-test's rv.
  tokra::SignCallback SignerOf(CK_OBJECT_HANDLE key) {
    return [this, key](const CK_MECHANISM& mechanism, std::span<const unsigned char> data,
                       std::vector<unsigned char>& signature) {
      return tokra::Sign(p11_, session_, key, mechanism, data, signature);
    };
  }

  // Because of the &&, a failing cd skips the command and shows up as a non-zero status. That
  // failure is non-fatal: the output is still returned, and the caller's own checks go on.
  std::string Run(const std::string& command) {
    const tokra_test::CommandRun run = tokra_test::RunCommand("cd '" + dir_.Path() + "' && " + command);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
    return run.output;
  }

  static tokra::EvpPkeyPtr EcKey() { return tokra::EvpPkeyPtr(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

  tokra::KeyPairHandles pair_;
  tokra::EvpPkeyPtr publicKey_{nullptr, &EVP_PKEY_free};
  TempDir dir_;
};

// The two escaped bytes are the UTF-8 form of one letter, so the subject also covers non-ASCII
// text. The field order matters: the openssl subject line below is compared in the same order.
const std::vector<tokra::SubjectField> kSubject = {
    {"CN", "K\xC3\xA4se"}, {"O", "Example"}, {"emailAddress", "a@b.example"}};

TEST_F(TokenSigning, RequestsVerifyWithOpensslInBothSchemes) {
  for (SignatureScheme scheme : {SignatureScheme::kSha256Pkcs1, SignatureScheme::kSha256Pss}) {
    const bool pss = scheme == SignatureScheme::kSha256Pss;
    SCOPED_TRACE(pss ? "PSS" : "PKCS #1 v1.5");
    const tokra::CertificateRequest request =
        tokra::MakeCertificateRequest(kSubject, *publicKey_, scheme, SignerOf(pair_.privateKey));
    ASSERT_EQ(request.failed, tokra::RequestStep::kNone);
    dir_.Write("request.pem", request.pem);
    // The redirect brings stderr into the searched text, so the verdict is found whichever stream
    // openssl prints it on.
    EXPECT_NE(Run("openssl req -verify -in request.pem -noout 2>&1").find("verify OK"), std::string::npos);
    EXPECT_EQ(Run("openssl req -in request.pem -noout -subject -nameopt utf8,sep_comma_plus"),
              "subject=CN=K\xC3\xA4se,O=Example,emailAddress=a@b.example\n");
    // Has openssl convert the PEM to DER on its own; the byte-for-byte comparison then proves that
    // request.pem and request.der hold the same request.
    Run("openssl req -in request.pem -outform DER -out request.der");
    const std::string der = dir_.Read("request.der");
    EXPECT_EQ(std::vector<unsigned char>(der.begin(), der.end()), request.der);
    const std::string text = Run("openssl req -in request.pem -noout -text");
    EXPECT_NE(text.find(pss ? "rsassaPss" : "sha256WithRSAEncryption"), std::string::npos) << text;
    if (pss) {
      // 0x20 is 32 bytes, the length of a SHA-256 digest.
      EXPECT_NE(text.find("Salt Length: 0x20"), std::string::npos) << text;
    }
  }
}

TEST_F(TokenSigning, RequestsNameTheStepThatFailed) {
  tokra::KeyPairHandles other;
  ASSERT_EQ(tokra::GenerateRsaKeyPair(p11_, session_, {1024, "other", {0x02}}, other), CKR_OK);
  const tokra::EvpPkeyPtr ec = EcKey();
  ASSERT_TRUE(ec);
  const tokra::SignCallback garbage = [](const CK_MECHANISM&, std::span<const unsigned char>,
                                         std::vector<unsigned char>& signature) {
    // 128 bytes is the right signature length for a 1024-bit modulus (1024 / 8), so the length
    // alone does not give the garbage away and the verify step has to catch it.
    signature.assign(128, 0x5A);
    return CKR_OK;
  };
  // The key pointer is borrowed from publicKey_ or ec, both of which outlive the table. Each case
  // breaks one input and leaves the others valid, so the reported step can be traced to that
  // input.
  struct Case {
    const char* name;
    std::vector<tokra::SubjectField> subject;
    EVP_PKEY* key;
    tokra::SignCallback sign;
    tokra::RequestStep step;
  };
  const Case cases[] = {
      {"UnknownField",
       {{"noSuchField", "x"}},
       publicKey_.get(),
       SignerOf(pair_.privateKey),
       tokra::RequestStep::kSubject},
      {"EmptyValue", {{"CN", ""}}, publicKey_.get(), SignerOf(pair_.privateKey), tokra::RequestStep::kSubject},
      {"NotRsa", kSubject, ec.get(), SignerOf(pair_.privateKey), tokra::RequestStep::kPublicKey},
      {"OtherKeySigned", kSubject, publicKey_.get(), SignerOf(other.privateKey), tokra::RequestStep::kVerify},
      {"GarbageSignature", kSubject, publicKey_.get(), garbage, tokra::RequestStep::kVerify},
  };
  for (const Case& c : cases) {
    const tokra::CertificateRequest request =
        tokra::MakeCertificateRequest(c.subject, *c.key, SignatureScheme::kSha256Pkcs1, c.sign);
    EXPECT_EQ(request.failed, c.step) << c.name;
    EXPECT_TRUE(request.der.empty() && request.pem.empty()) << c.name;
  }
  // Armed only after the table has run, because cases in it sign as well and would meet the
  // refusal first.
  ASSERT_EQ(p11sim_fail_function("C_Sign", CKR_DEVICE_REMOVED, 1), CKR_OK);
  const tokra::CertificateRequest refused =
      tokra::MakeCertificateRequest(kSubject, *publicKey_, SignatureScheme::kSha256Pkcs1, SignerOf(pair_.privateKey));
  EXPECT_EQ(refused.failed, tokra::RequestStep::kSign);
  EXPECT_EQ(refused.rv, CKR_DEVICE_REMOVED);
}

TEST_F(TokenSigning, SelfTestPassesWithTheCertificateIssuedForTheRequest) {
  const tokra::CertificateRequest request =
      tokra::MakeCertificateRequest(kSubject, *publicKey_, SignatureScheme::kSha256Pkcs1, SignerOf(pair_.privateKey));
  ASSERT_EQ(request.failed, tokra::RequestStep::kNone);
  dir_.Write("request.pem", request.pem);
  // Creates a throwaway CA and issues a certificate for the request. With -nodes the CA key stays
  // unencrypted, so the second command has no passphrase to ask for.
  Run("openssl req -x509 -newkey rsa:1024 -nodes -keyout ca.key -out ca.pem -subj /CN=CA -days 2 2>&1 && "
      "openssl x509 -req -in request.pem -CA ca.pem -CAkey ca.key -set_serial 7 -days 2 -outform DER "
      "-out cert.der 2>&1");
  const std::string der = dir_.Read("cert.der");
  const tokra::EvpPkeyPtr certificateKey =
      tokra::CertificatePublicKey(std::vector<unsigned char>(der.begin(), der.end()));
  ASSERT_TRUE(certificateKey);
  for (SignatureScheme scheme : {SignatureScheme::kSha256Pkcs1, SignatureScheme::kSha256Pss}) {
    // The same private key is tested against the public key from the certificate and against the
    // one read from the token; both must match it.
    EXPECT_TRUE(tokra::RunKeySelfTest(certificateKey.get(), scheme, SignerOf(pair_.privateKey)).Passed());
    EXPECT_TRUE(tokra::RunKeySelfTest(publicKey_.get(), scheme, SignerOf(pair_.privateKey)).Passed());
  }
}

TEST_F(TokenSigning, SelfTestChallengesAreFreshAndFailuresNameTheirStep) {
  std::vector<std::vector<unsigned char>> challenges;
  const tokra::SignCallback sign = SignerOf(pair_.privateKey);
  // Copies the data to be signed before handing it to the real signer. Two runs must leave exactly
  // two entries, so this also pins one signature per self-test.
  const tokra::SignCallback recording = [&](const CK_MECHANISM& mechanism, std::span<const unsigned char> data,
                                            std::vector<unsigned char>& signature) {
    challenges.emplace_back(data.begin(), data.end());
    return sign(mechanism, data, signature);
  };
  ASSERT_TRUE(tokra::RunKeySelfTest(publicKey_.get(), SignatureScheme::kSha256Pkcs1, recording).Passed());
  ASSERT_TRUE(tokra::RunKeySelfTest(publicKey_.get(), SignatureScheme::kSha256Pkcs1, recording).Passed());
  ASSERT_EQ(challenges.size(), 2u);
  EXPECT_EQ(challenges[0].size(), tokra::kChallengeLength);
  EXPECT_NE(challenges[0], challenges[1]);

  tokra::KeyPairHandles other;
  ASSERT_EQ(tokra::GenerateRsaKeyPair(p11_, session_, {1024, "other", {0x02}}, other), CKR_OK);
  const tokra::EvpPkeyPtr ec = EcKey();
  EXPECT_EQ(tokra::RunKeySelfTest(nullptr, SignatureScheme::kSha256Pkcs1, sign).failed,
            tokra::SelfTestStep::kPublicKey);
  EXPECT_EQ(tokra::RunKeySelfTest(ec.get(), SignatureScheme::kSha256Pss, sign).failed, tokra::SelfTestStep::kPublicKey);
  // The other key signs without error, so the mismatch can only surface when the signature is
  // verified.
  EXPECT_EQ(tokra::RunKeySelfTest(publicKey_.get(), SignatureScheme::kSha256Pss, SignerOf(other.privateKey)).failed,
            tokra::SelfTestStep::kVerify);
  // A key that may not sign is the token's refusal, passed on.
  const tokra::SelfTestResult publicKeySigns =
      tokra::RunKeySelfTest(publicKey_.get(), SignatureScheme::kSha256Pkcs1, SignerOf(pair_.publicKey));
  EXPECT_EQ(publicKeySigns.failed, tokra::SelfTestStep::kSign);
  EXPECT_EQ(publicKeySigns.rv, CKR_KEY_TYPE_INCONSISTENT);
}

}  // namespace
