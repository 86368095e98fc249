// SPDX-License-Identifier: Apache-2.0
// Mechanisms, key pair generation and signing through the token layer, on the stand-in module.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include <openssl/evp.h>

#include "data/export_formats.h"
#include "support/user_session.h"
#include "token/attribute_reader.h"
#include "token/key_operations.h"

namespace {

class KeyOperations : public UserSessionTest {
 protected:
  // Reads through the fixture's session and returns the values in request order. A failed read
  // marks the test but does not end it, so callers check the size before they index.
  std::vector<std::vector<CK_BYTE>> Read(CK_OBJECT_HANDLE object, std::vector<tokra::AttributeRequest> requests) {
    std::vector<std::vector<CK_BYTE>> values;
    EXPECT_EQ(tokra::ReadAttributes(p11_, session_, object, requests, values), tokra::AttributeRead::kRead);
    return values;
  }
};

TEST_F(KeyOperations, ReadsTheMechanismsWithTheirInformation) {
  std::vector<tokra::TokenMechanism> mechanisms;
  ASSERT_EQ(tokra::ReadMechanisms(p11_, standin::kReadySlot, mechanisms), CKR_OK);
  ASSERT_EQ(mechanisms.size(), 5u);
  EXPECT_EQ(mechanisms[0].type, CKM_RSA_PKCS_KEY_PAIR_GEN);
  EXPECT_TRUE(mechanisms[0].infoRead);
  EXPECT_EQ(mechanisms[0].info.flags, CKF_HW | CKF_GENERATE_KEY_PAIR);
  EXPECT_EQ(mechanisms[0].info.ulMinKeySize, 1024u);
  EXPECT_EQ(mechanisms[0].info.ulMaxKeySize, 2048u);
  EXPECT_EQ(mechanisms[3].type, CKM_SHA256_RSA_PKCS);
  EXPECT_EQ(mechanisms[3].info.flags, CKF_HW | CKF_SIGN);
}

TEST_F(KeyOperations, MechanismFailuresAreReportedOrMarked) {
  std::vector<tokra::TokenMechanism> mechanisms;
  EXPECT_EQ(tokra::ReadMechanisms(p11_, standin::kEmptySlot, mechanisms), CKR_TOKEN_NOT_PRESENT);
  EXPECT_TRUE(mechanisms.empty());
  EXPECT_EQ(tokra::ReadMechanisms(nullptr, standin::kReadySlot, mechanisms), CKR_GENERAL_ERROR);
  // The fault is spent on one call, the query for the first mechanism. That entry stays in the
  // list with infoRead false and zeroed flags, the next one is read normally, and the overall
  // result is still CKR_OK.
  ASSERT_EQ(p11sim_fail_function("C_GetMechanismInfo", CKR_DEVICE_ERROR, 1), CKR_OK);
  ASSERT_EQ(tokra::ReadMechanisms(p11_, standin::kReadySlot, mechanisms), CKR_OK);
  ASSERT_EQ(mechanisms.size(), 5u);
  EXPECT_FALSE(mechanisms[0].infoRead);
  EXPECT_EQ(mechanisms[0].info.flags, 0u);
  EXPECT_TRUE(mechanisms[1].infoRead);
}

// The token makes the pair and the signature, and OpenSSL checks them: the public numbers are read
// back from the token, turned into a host key and used to verify what the private key signed.
TEST_F(KeyOperations, GeneratesOnAWorkerThreadAndTheKeySigns) {
  const tokra::KeyPairRequest request{1024, "worker key", {0x0A, 0x0B}};
  tokra::KeyPairHandles handles;
  // The lambda writes `handles` by reference, so nothing may look at them before get() has
  // returned. Waiting also keeps the session in use by one thread at a time.
  auto generated =
      std::async(std::launch::async, [&] { return tokra::GenerateRsaKeyPair(p11_, session_, request, handles); });
  ASSERT_EQ(generated.get(), CKR_OK);
  ASSERT_NE(handles.publicKey, CK_INVALID_HANDLE);
  ASSERT_NE(handles.privateKey, CK_INVALID_HANDLE);
  for (CK_OBJECT_HANDLE key : {handles.publicKey, handles.privateKey}) {
    const auto values = Read(key, {{CKA_LABEL}, {CKA_ID}, {CKA_LOCAL}, {CKA_TOKEN}});
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(std::string(values[0].begin(), values[0].end()), "worker key");
    EXPECT_EQ(values[1], (std::vector<CK_BYTE>{0x0A, 0x0B}));
    // CKA_LOCAL is true only for keys generated on the token, not for imported ones.
    EXPECT_EQ(values[2], (std::vector<CK_BYTE>{CK_TRUE}));
    EXPECT_EQ(values[3], (std::vector<CK_BYTE>{CK_TRUE}));
  }
  const auto numbers = Read(handles.publicKey, {{CKA_MODULUS}, {CKA_PUBLIC_EXPONENT}});
  ASSERT_EQ(numbers.size(), 2u);
  const tokra::EvpPkeyPtr hostKey = tokra::RsaPublicKey(numbers[0], numbers[1]);
  ASSERT_TRUE(hostKey);

  const std::vector<CK_BYTE> data = {'t', 'o', 'k', 'r', 'a'};
  std::vector<CK_BYTE> signature;
  ASSERT_EQ(tokra::Sign(p11_, session_, handles.privateKey, {CKM_SHA256_RSA_PKCS, nullptr, 0}, data, signature),
            CKR_OK);
  // An RSA signature is as long as the modulus: 1024 bits / 8 = 128 bytes.
  EXPECT_EQ(signature.size(), 128u);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> verify(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // With an RSA key OpenSSL defaults to PKCS#1 v1.5 padding, which is what CKM_SHA256_RSA_PKCS
  // produces.
  ASSERT_EQ(EVP_DigestVerifyInit(verify.get(), nullptr, EVP_sha256(), nullptr, hostKey.get()), 1);
  EXPECT_EQ(EVP_DigestVerify(verify.get(), signature.data(), signature.size(), data.data(), data.size()), 1);
  // No data signs too.
  EXPECT_EQ(tokra::Sign(p11_, session_, handles.privateKey, {CKM_SHA256_RSA_PKCS, nullptr, 0}, {}, signature), CKR_OK);
}

TEST_F(KeyOperations, ModuleResultsTravelUnchanged) {
  tokra::KeyPairHandles handles;
  ASSERT_EQ(p11sim_fail_function("C_GenerateKeyPair", CKR_DEVICE_MEMORY, 1), CKR_OK);
  EXPECT_EQ(tokra::GenerateRsaKeyPair(p11_, session_, {1024, "k", {1}}, handles), CKR_DEVICE_MEMORY);
  EXPECT_EQ(handles.publicKey, CK_INVALID_HANDLE);
  // 512 bits lies below the minimum of 1024 that the module reports for this mechanism.
  EXPECT_EQ(tokra::GenerateRsaKeyPair(p11_, session_, {512, "k", {1}}, handles), CKR_KEY_SIZE_RANGE);
  EXPECT_EQ(tokra::GenerateRsaKeyPair(nullptr, session_, {1024, "k", {1}}, handles), CKR_GENERAL_ERROR);
  // An empty label and ID are accepted, and this pair supplies the keys for the signing checks
  // below.
  ASSERT_EQ(tokra::GenerateRsaKeyPair(p11_, session_, {1024, "", {}}, handles), CKR_OK);

  // Filled beforehand so that the check for an empty vector proves Sign clears it on failure.
  std::vector<CK_BYTE> signature = {1, 2, 3};
  const CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
  EXPECT_EQ(tokra::Sign(p11_, session_, handles.publicKey, mechanism, {}, signature), CKR_KEY_TYPE_INCONSISTENT);
  EXPECT_TRUE(signature.empty());
  ASSERT_EQ(p11sim_fail_function("C_Sign", CKR_DEVICE_ERROR, 1), CKR_OK);
  EXPECT_EQ(tokra::Sign(p11_, session_, handles.privateKey, mechanism, {}, signature), CKR_DEVICE_ERROR);
  EXPECT_EQ(tokra::Sign(nullptr, session_, handles.privateKey, mechanism, {}, signature), CKR_GENERAL_ERROR);
}

}  // namespace
