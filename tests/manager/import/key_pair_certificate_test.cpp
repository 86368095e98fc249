// SPDX-License-Identifier: Apache-2.0
// A certificate issued for a key pair already on the token joins that pair's group on import.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "data/export_formats.h"
#include "import/impcer.h"
#include "p11sim_control.h"
#include "support/user_session.h"
#include "temp_dir.h"
#include "token/key_operations.h"
#include "token/object_operations.h"

namespace {

using Bytes = std::vector<CK_BYTE>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

class KeyPairCertificate : public UserSessionTest {
 protected:
  // A key pair made on the token; its public numbers as the host sees them.
  tokra::KeyPairHandles MakePair(const Bytes& id) {
    tokra::KeyPairHandles handles;
    EXPECT_EQ(tokra::GenerateRsaKeyPair(p11_, session_, {1024, "pair", id}, handles), CKR_OK);
    return handles;
  }

  tokra::EvpPkeyPtr PublicKeyOf(CK_OBJECT_HANDLE key) {
    Bytes modulus, exponent;
    EXPECT_TRUE(tokra::ReadAttributeValue(p11_, session_, key, CKA_MODULUS, modulus));
    EXPECT_TRUE(tokra::ReadAttributeValue(p11_, session_, key, CKA_PUBLIC_EXPONENT, exponent));
    return tokra::RsaPublicKey(modulus, exponent);
  }

  // A certificate for `subjectKey`, issued by a CA key of the host.
  static X509Ptr IssueFor(EVP_PKEY* subjectKey) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ca(EVP_RSA_gen(2048), &EVP_PKEY_free);
    X509Ptr certificate(X509_new(), &X509_free);
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_set_pubkey(certificate.get(), subjectKey);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Alice"), -1, -1, 0);
    X509_NAME* issuer = X509_get_issuer_name(certificate.get());
    X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Host CA"), -1, -1,
                               0);
    X509_sign(certificate.get(), ca.get(), EVP_sha256());
    return certificate;
  }

  // Imports the certificate as a ".cer" file; the CKA_ID the certificate object got.
  Bytes ImportedId(X509* certificate) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    EXPECT_GT(length, 0);
    Bytes value(der, der + std::max(length, 0));
    OPENSSL_free(der);
    dir_.Write("issued.cer", std::string(value.begin(), value.end()));
    CImportCer importer({}, [] { return true; });
    EXPECT_EQ(importer.ImportFromFile(p11_, session_, 1 << 20, dir_.File("issued.cer")), 0);

    // The token holds certificates of its own; the imported one is found by its value.
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE pattern[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                              {CKA_VALUE, value.data(), static_cast<CK_ULONG>(value.size())}};
    EXPECT_EQ(p11_->C_FindObjectsInit(session_, pattern, 2), CKR_OK);
    CK_OBJECT_HANDLE found[2];
    CK_ULONG count = 0;
    EXPECT_EQ(p11_->C_FindObjects(session_, found, 2, &count), CKR_OK);
    p11_->C_FindObjectsFinal(session_);
    EXPECT_EQ(count, 1u);
    Bytes id;
    if (count == 1) {
      EXPECT_TRUE(tokra::ReadAttributeValue(p11_, session_, found[0], CKA_ID, id));
    }
    return id;
  }

  TempDir dir_;
};

const Bytes kPairId = {0x0A, 0x0B, 0x0C};

TEST_F(KeyPairCertificate, TakesTheIdOfThePairItWasIssuedFor) {
  const tokra::KeyPairHandles pair = MakePair(kPairId);
  const tokra::EvpPkeyPtr key = PublicKeyOf(pair.publicKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(ImportedId(IssueFor(key.get()).get()), kPairId);
}

TEST_F(KeyPairCertificate, APrivateKeyAloneIsFoundToo) {
  const tokra::KeyPairHandles pair = MakePair(kPairId);
  const tokra::EvpPkeyPtr key = PublicKeyOf(pair.publicKey);
  ASSERT_TRUE(key);
  ASSERT_EQ(tokra::DestroyObject(p11_, session_, pair.publicKey), CKR_OK);
  EXPECT_EQ(ImportedId(IssueFor(key.get()).get()), kPairId);
}

// Without a matching key with an ID, the certificate gets a fresh identifier of its own, as
// every imported certificate did before.
TEST_F(KeyPairCertificate, OtherwiseTheCertificateGetsAFreshId) {
  struct Case {
    const char* name;
    Bytes pairId;
    const char* failingCall;  // a search the module refuses, or nothing
    bool ownKey;              // the certificate is issued for the pair's key
  };
  const Case cases[] = {
      {"another key's certificate", kPairId, nullptr, false},
      {"a pair without an ID", {}, nullptr, true},
      {"the search refused", kPairId, "C_FindObjectsInit", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    const tokra::KeyPairHandles pair = MakePair(c.pairId);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> other(EVP_RSA_gen(1024), &EVP_PKEY_free);
    const tokra::EvpPkeyPtr own = PublicKeyOf(pair.publicKey);
    ASSERT_TRUE(own);
    const X509Ptr certificate = IssueFor(c.ownKey ? own.get() : other.get());
    if (c.failingCall != nullptr) {
      ASSERT_EQ(p11sim_fail_function(c.failingCall, CKR_DEVICE_ERROR, 1), CKR_OK);
    }
    const Bytes id = ImportedId(certificate.get());
    EXPECT_FALSE(id.empty());
    EXPECT_NE(id, c.pairId);
    TearDown();
  }
}

}  // namespace
