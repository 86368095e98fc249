// SPDX-License-Identifier: Apache-2.0
// The cryptographic functions over objects on the token, through the
// function list: generated pairs, imported keys, and generation that leaves
// the application's other calls free.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include "card_keys.h"
#include "crypto/host_rsa.h"
#include "module_fixture.h"
#include "object_helpers.h"

namespace p11_test {
namespace {

using tkr9k_test::WaitUntil;

// Every test here starts with a read-write session logged in as the user, kept in the session
// member that the helpers also use. If the login in SetUp fails, the fatal assertion keeps the
// test body from running.
class CryptoObjects : public OneTokenTest {
 protected:
  void SetUp() override {
    OneTokenTest::SetUp();
    // Generation should cost the tests no waiting time. The one test that needs a long generation
    // sets its own value after SetUp.
    token->Set("keygen_ms", 0);
    session = Open(1);
    ASSERT_EQ(Login(session, CKU_USER, kUserPin), CKR_OK);
  }

  // Returns the module's answer instead of asserting, so that a test can run it in a second thread
  // and look at the result later. The handles are written through the references, so the caller's
  // variables must outlive the call. Both halves get the same CKA_ID, which ties them together as
  // a pair.
  CK_RV GenerateRsa(CK_SESSION_HANDLE in, CK_ULONG bits, CK_OBJECT_HANDLE& publicKey, CK_OBJECT_HANDLE& privateKey) {
    CK_BBOOL yes = CK_TRUE;
    CK_BYTE id[] = {0x42};
    // The exponent 65537 with its most significant byte first, as PKCS#11 takes big integers.
    CK_BYTE exponent[] = {0x01, 0x00, 0x01};
    CK_ATTRIBUTE publicTemplate[] = {{CKA_TOKEN, &yes, sizeof yes},
                                     {CKA_MODULUS_BITS, &bits, sizeof bits},
                                     {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
                                     {CKA_VERIFY, &yes, sizeof yes},
                                     {CKA_ENCRYPT, &yes, sizeof yes},
                                     {CKA_ID, id, sizeof id}};
    CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, sizeof yes},
                                      {CKA_PRIVATE, &yes, sizeof yes},
                                      {CKA_SIGN, &yes, sizeof yes},
                                      {CKA_DECRYPT, &yes, sizeof yes},
                                      {CKA_ID, id, sizeof id}};
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    // The template lengths count attributes, not bytes: six for the public key and five for the
    // private key.
    return p11->C_GenerateKeyPair(in, &mechanism, publicTemplate, std::size(publicTemplate), privateTemplate,
                                  std::size(privateTemplate), &publicKey, &privateKey);
  }

  // The public key of an object, as OpenSSL takes it.
  tkrvx::EvpKey HostKey(CK_OBJECT_HANDLE publicKey) {
    // The key is built from the attributes read back from the token, so a signature that verifies
    // with it also shows that the public object belongs to the private key.
    return tkrvx::RsaPublicKey(Get(p11, session, publicKey, CKA_MODULUS),
                               Get(p11, session, publicKey, CKA_PUBLIC_EXPONENT));
  }

  // Signs in two calls: the first, with a null buffer, asks for the length and leaves the
  // operation active, the second signs and ends it. The checks are EXPECT because a fatal ASSERT
  // cannot be used in a function that returns a value.
  Bytes Sign(CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key, const Bytes& data) {
    CK_MECHANISM mechanism{type, nullptr, 0};
    EXPECT_EQ(p11->C_SignInit(session, &mechanism, key), CKR_OK);
    CK_ULONG len = 0;
    EXPECT_EQ(p11->C_Sign(session, const_cast<CK_BYTE*>(data.data()), data.size(), nullptr, &len), CKR_OK);
    Bytes signature(len);
    EXPECT_EQ(p11->C_Sign(session, const_cast<CK_BYTE*>(data.data()), data.size(), signature.data(), &len), CKR_OK);
    // The length query may answer with more than the signature needs, so the length from the
    // second call decides.
    signature.resize(len);
    return signature;
  }

  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
};

// Both OpenSSL calls must return exactly 1, as errors can be negative and would otherwise count as
// true. With no padding set, an RSA key is checked with PKCS#1 v1.5, which is what
// CKM_SHA256_RSA_PKCS produces.
bool Sha256Verifies(EVP_PKEY* key, const Bytes& data, const Bytes& signature) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool ok = EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                  EVP_DigestVerify(context, signature.data(), signature.size(), data.data(), data.size()) == 1;
  EVP_MD_CTX_free(context);
  return ok;
}

// A pair the card generated signs what OpenSSL verifies with the public key
// object's numbers. The signature costs one command for the login check
// and five for the card's operation.
TEST_F(CryptoObjects, AGeneratedPairSignsAndVerifies) {
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  ASSERT_EQ(GenerateRsa(session, 1024, publicKey, privateKey), CKR_OK);
  const tkrvx::EvpKey key = HostKey(publicKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 1024);

  // A thousand bytes are far more than the 128-byte modulus holds. That works because the
  // mechanism signs the 32-byte digest, not the data.
  const Bytes data(1000, 0x61);
  CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
  ASSERT_EQ(p11->C_SignInit(session, &mechanism, privateKey), CKR_OK);
  // A 1024-bit key gives 1024 / 8 = 128 bytes. With the size known, no length query is needed and
  // C_Sign is called once.
  Bytes signature(128);
  CK_ULONG len = signature.size();
  // Emptied after C_SignInit, so that the count below covers C_Sign alone.
  token->TakeCommands();
  ASSERT_EQ(p11->C_Sign(session, const_cast<CK_BYTE*>(data.data()), data.size(), signature.data(), &len), CKR_OK);
  const std::vector<std::string> commands = token->TakeCommands();
  EXPECT_EQ(commands.size(), 6u);
  EXPECT_TRUE(Sha256Verifies(key.get(), data, signature));

  // The module must accept its own signature as well, in the same session, now that the signing
  // operation has ended.
  ASSERT_EQ(p11->C_VerifyInit(session, &mechanism, publicKey), CKR_OK);
  EXPECT_EQ(p11->C_Verify(session, const_cast<CK_BYTE*>(data.data()), data.size(), signature.data(), len), CKR_OK);
}

// An imported key pair decrypts what OpenSSL encrypted with OAEP.
TEST_F(CryptoObjects, AnImportedKeyDecrypts) {
  const Pkey host = TestKey(2048);
  Attrs privateKey{{{CKA_CLASS, Ulong(CKO_PRIVATE_KEY)},
                    {CKA_KEY_TYPE, Ulong(CKK_RSA)},
                    {CKA_TOKEN, Flag(true)},
                    {CKA_PRIVATE, Flag(true)},
                    {CKA_DECRYPT, Flag(true)},
                    {CKA_SIGN, Flag(true)},
                    {CKA_ID, {0x07}}}};
  // Pairs each PKCS#11 attribute with OpenSSL's name for the same number. The order of the primes
  // matters: the exponents belong to their own prime and the coefficient is the inverse of the
  // second prime modulo the first, so swapping the primes alone would give a key whose parts do
  // not fit.
  const std::pair<CK_ATTRIBUTE_TYPE, const char*> parts[] = {{CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
                                                             {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
                                                             {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},
                                                             {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
                                                             {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
                                                             {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
                                                             {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
                                                             {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};
  for (const auto& [type, name] : parts) privateKey = privateKey.With(type, KeyNumber(host.get(), name));
  CK_OBJECT_HANDLE imported = CK_INVALID_HANDLE;
  ASSERT_EQ(Create(p11, session, privateKey, &imported), CKR_OK);

  const Bytes secret(32, 0x5C);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, host.get(), nullptr);
  // An OAEP ciphertext is as long as the modulus, 2048 / 8 = 256 bytes.
  Bytes ciphertext(256);
  size_t size = ciphertext.size();
  ASSERT_EQ(EVP_PKEY_encrypt_init(context), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING), 1);
  // OpenSSL uses this digest for MGF1 too unless told otherwise, which matches CKG_MGF1_SHA256 in
  // the parameters below.
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha256()), 1);
  ASSERT_EQ(EVP_PKEY_encrypt(context, ciphertext.data(), &size, secret.data(), secret.size()), 1);
  EVP_PKEY_CTX_free(context);

  // The null source with length 0 is the empty label, and the encryption above sets no label
  // either. Different labels would make the decryption fail.
  CK_RSA_PKCS_OAEP_PARAMS oaep{CKM_SHA256, CKG_MGF1_SHA256, CKZ_DATA_SPECIFIED, nullptr, 0};
  CK_MECHANISM mechanism{CKM_RSA_PKCS_OAEP, &oaep, sizeof oaep};
  ASSERT_EQ(p11->C_DecryptInit(session, &mechanism, imported), CKR_OK);
  // The buffer has room for a whole modulus; len comes back as the 32 bytes of the secret, and the
  // resize cuts off the rest before the comparison.
  Bytes plain(256);
  CK_ULONG len = plain.size();
  ASSERT_EQ(p11->C_Decrypt(session, ciphertext.data(), ciphertext.size(), plain.data(), &len), CKR_OK);
  plain.resize(len);
  EXPECT_EQ(plain, secret);
  // The import also set CKA_SIGN, so the same object must sign, and the host's key must verify it.
  EXPECT_TRUE(Sha256Verifies(host.get(), secret, Sign(CKM_SHA256_RSA_PKCS, imported, secret)));
}

// While the card generates (held as long as the test needs), another
// session's calls that need no card answer at once, the login standing.
TEST_F(CryptoObjects, GenerationLeavesOtherSessionsFree) {
  // Both settings must be in place before the thread starts, or the generation could be over
  // before the other session is tried.
  token->Set("keygen_ms", 60000);
  token->Set("hold_keygen", 1);
  const CK_SESSION_HANDLE other = Open(1);
  // The error value marks a generation that has not returned yet. It is atomic because the thread
  // writes it while this one reads it.
  std::atomic<CK_RV> generated{CKR_GENERAL_ERROR};
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  token->TakeCommands();
  std::thread generation([&] { generated = GenerateRsa(session, 512, publicKey, privateKey); });
  // Polls until the card has received the command that starts the generation. Without this wait
  // the calls below could run before the card is busy and prove nothing. rfind with position 0
  // tests for a prefix, so the rest of the command does not matter.
  WaitUntil([&] {
    for (const std::string& command : token->TakeCommands()) {
      if (command.rfind("00460000", 0) == 0) return true;
    }
    return false;
  });
  EXPECT_EQ(State(other), CKS_RW_USER_FUNCTIONS);
  CK_SESSION_INFO info{};
  EXPECT_EQ(p11->C_GetSessionInfo(other, &info), CKR_OK);
  // If the calls above had waited for the generation, its result would stand here by now.
  EXPECT_EQ(generated, CKR_GENERAL_ERROR);  // still generating
  // The hold must be lifted before the join, which waits for the generation to return. The key
  // handles are read only after the join, as they are plain variables written by the thread.
  token->Set("hold_keygen", 0);
  generation.join();
  ASSERT_EQ(generated, CKR_OK);
  const tkrvx::EvpKey key = HostKey(publicKey);
  // A 512-bit key is just large enough: the SHA-256 digest with its prefix takes 51 bytes and the
  // padding at least 11, 62 of the 64 available.
  EXPECT_TRUE(Sha256Verifies(key.get(), {1, 2, 3}, Sign(CKM_SHA256_RSA_PKCS, privateKey, {1, 2, 3})));
}

// A signature begun in a session ends with it.
TEST_F(CryptoObjects, OperationsEndWithTheirSession) {
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  ASSERT_EQ(GenerateRsa(session, 512, publicKey, privateKey), CKR_OK);
  // The key was generated in the other session, but it is a token object, so its handle works here
  // too.
  const CK_SESSION_HANDLE second = Open(1);
  CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
  ASSERT_EQ(p11->C_SignInit(second, &mechanism, privateKey), CKR_OK);
  EXPECT_EQ(p11->C_SignInit(second, &mechanism, privateKey), CKR_OPERATION_ACTIVE);
  ASSERT_EQ(p11->C_CloseSession(second), CKR_OK);
  CK_ULONG len = 0;
  CK_BYTE data[] = {1};
  // The length query would be answered if the operation were still there; the closed handle is
  // refused first.
  EXPECT_EQ(p11->C_Sign(second, data, 1, nullptr, &len), CKR_SESSION_HANDLE_INVALID);
  // Without the user's login a private key is not there to use.
  ASSERT_EQ(p11->C_Logout(session), CKR_OK);
  // This session is still open, so the refusal concerns the key: it was created with CKA_PRIVATE,
  // and its handle stops being valid at the logout.
  EXPECT_EQ(p11->C_SignInit(session, &mechanism, privateKey), CKR_KEY_HANDLE_INVALID);
}

// A token pulled out ends its sessions, and their operations with them.
TEST_F(CryptoObjects, OperationsEndWhenTheTokenLeaves) {
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  ASSERT_EQ(GenerateRsa(session, 512, publicKey, privateKey), CKR_OK);
  CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
  ASSERT_EQ(p11->C_SignInit(session, &mechanism, privateKey), CKR_OK);
  ASSERT_EQ(usbsim_remove_token(token->StatePath().c_str()), 0);
  // The empty list shows that the removal has been noticed before the signature is tried.
  EXPECT_TRUE(Slots(true).empty());
  CK_ULONG len = 0;
  CK_BYTE data[] = {1};
  // The answer is that of a closed session, not of a missing operation: the session itself went
  // with the token.
  EXPECT_EQ(p11->C_Sign(session, data, 1, nullptr, &len), CKR_SESSION_HANDLE_INVALID);
}

}  // namespace
}  // namespace p11_test
