// SPDX-License-Identifier: Apache-2.0
// Key pair generation and signing on the stand-in token, signatures checked by OpenSSL.
#include "module_fixture.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>

namespace p11sim_test {
namespace {

// Generates RSA key pairs and signs through the module's PKCS #11 calls, then rebuilds the public
// key in OpenSSL so that a second implementation judges the signatures. The fixture logs the user
// in on one read-write session that its helpers share. A signature takes SignInit and then Sign on
// that session, and an operation left open affects the next SignInit. Other tests cover key
// attributes, size limits, refused templates and parameters, buffer lengths and injected faults.
CK_BBOOL kTrue = CK_TRUE;
// CK_ATTRIBUTE holds a plain pointer to its value, so these are variables rather than constants.
// The templates of several tests point at them, so nothing may change them.
CK_BBOOL kFalse = CK_FALSE;

// Both handles start invalid, so one that generation did not fill cannot pass for an object.
struct KeyPair {
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
};

class Crypto : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    session_ = Open();
    // Generating and signing both need the user's login; a failure here skips the test body.
    ASSERT_EQ(Login(session_, CKU_USER, kUserPin), CKR_OK);
  }

  // A token key pair labelled "gen" with id 0x42; `sign` sets the private key's CKA_SIGN.
  CK_RV Generate(KeyPair& pair, CK_ULONG bits = 1024, CK_BBOOL* sign = &kTrue, CK_SESSION_HANDLE session = 0) {
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    char label[] = "gen";
    CK_BYTE id[] = {0x42};
    // The label's length is 3, which leaves out the terminator of the array.
    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_TOKEN, &kTrue, 1}, {CKA_LABEL, label, 3}, {CKA_ID, id, 1}, {CKA_MODULUS_BITS, &bits, sizeof bits}};
    CK_ATTRIBUTE privateTemplate[] = {
        {CKA_TOKEN, &kTrue, 1}, {CKA_LABEL, label, 3}, {CKA_ID, id, 1}, {CKA_SIGN, sign, 1}};
    // Session 0 stands for the fixture's own session. The result is returned unchecked, so that
    // tests can expect a refusal.
    return p11->C_GenerateKeyPair(session ? session : session_, &mechanism, publicTemplate, 4, privateTemplate, 4,
                                  &pair.publicKey, &pair.privateKey);
  }

  // Asks twice: with a null value pointer the module reports the length, for instance 256 for a
  // 2048-bit modulus, and the second call fills a buffer of that size. Both calls must succeed, so
  // a test of an attribute the token withholds calls the module directly.
  std::vector<uint8_t> Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    EXPECT_EQ(p11->C_GetAttributeValue(session_, object, &attribute, 1), CKR_OK) << type;
    std::vector<uint8_t> value(attribute.ulValueLen);
    attribute.pValue = value.data();
    EXPECT_EQ(p11->C_GetAttributeValue(session_, object, &attribute, 1), CKR_OK) << type;
    return value;
  }

  // The public key object as an OpenSSL key.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> HostKey(CK_OBJECT_HANDLE publicKey) {
    const std::vector<uint8_t> n = Attribute(publicKey, CKA_MODULUS);
    const std::vector<uint8_t> e = Attribute(publicKey, CKA_PUBLIC_EXPONENT);
    // PKCS #11 gives big integers with the highest byte first, which is the order BN_bin2bn reads.
    BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM* be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, bn);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, be);
    // The builder only refers to the two numbers until this call, so they must not be freed before
    // it.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // Stays null when the import fails, which the caller has to check before using the key.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(context);
    EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(bn);
    BN_free(be);
    return {key, &EVP_PKEY_free};
  }

  // Starts an operation on the shared session and returns the bare result, so that tests can
  // expect a refusal. PKCS #1 v1.5 mechanisms go without a parameter; the PSS ones need their
  // structure and its size.
  CK_RV SignInit(CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key, void* parameter = nullptr, CK_ULONG length = 0) {
    CK_MECHANISM mechanism{type, parameter, length};
    return p11->C_SignInit(session_, &mechanism, key);
  }

  // Needs a successful SignInit before it. The first C_Sign call has no buffer and only learns the
  // length, which leaves the operation open; the second one signs and ends it. An error from the
  // first call is returned at once, with signature untouched.
  CK_RV Sign(const std::vector<uint8_t>& data, std::vector<uint8_t>& signature) {
    CK_ULONG length = 0;
    CK_RV rv = p11->C_Sign(session_, const_cast<uint8_t*>(data.data()), data.size(), nullptr, &length);
    if (rv != CKR_OK) return rv;
    signature.assign(length, 0);
    rv = p11->C_Sign(session_, const_cast<uint8_t*>(data.data()), data.size(), signature.data(), &length);
    // The module may report fewer bytes than it first announced.
    signature.resize(length);
    return rv;
  }

  CK_SESSION_HANDLE session_ = 0;
};

TEST_F(Crypto, MechanismsAreListedWithTheirFlagsAndTheTokensKeySizes) {
  const std::pair<CK_MECHANISM_TYPE, CK_FLAGS> expected[] = {
      {CKM_RSA_PKCS_KEY_PAIR_GEN, CKF_HW | CKF_GENERATE_KEY_PAIR},
      {CKM_RSA_PKCS, CKF_HW | CKF_SIGN},
      {CKM_RSA_PKCS_PSS, CKF_HW | CKF_SIGN},
      {CKM_SHA256_RSA_PKCS, CKF_HW | CKF_SIGN},
      {CKM_SHA256_RSA_PKCS_PSS, CKF_HW | CKF_SIGN}};
  CK_ULONG count = 0;
  ASSERT_EQ(p11->C_GetMechanismList(0, nullptr, &count), CKR_OK);
  ASSERT_EQ(count, std::size(expected));
  std::vector<CK_MECHANISM_TYPE> types(count);
  // Room for one entry is too little for five; the call must refuse and still report the number
  // needed.
  CK_ULONG small = 1;
  EXPECT_EQ(p11->C_GetMechanismList(0, types.data(), &small), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small, count);
  ASSERT_EQ(p11->C_GetMechanismList(0, types.data(), &count), CKR_OK);
  for (size_t i = 0; i < std::size(expected); ++i) {
    // Compared by index, so the order of the list is checked along with its content.
    EXPECT_EQ(types[i], expected[i].first);
    CK_MECHANISM_INFO info{};
    ASSERT_EQ(p11->C_GetMechanismInfo(0, expected[i].first, &info), CKR_OK);
    EXPECT_EQ(info.flags, expected[i].second) << expected[i].first;
    EXPECT_EQ(info.ulMinKeySize, 1024u);
    EXPECT_EQ(info.ulMaxKeySize, 2048u);
  }
  CK_MECHANISM_INFO info{};
  EXPECT_EQ(p11->C_GetMechanismInfo(0, CKM_SHA1_RSA_PKCS, &info), CKR_MECHANISM_INVALID);
  // The token is in slot 0; slot 1 is empty here.
  EXPECT_EQ(p11->C_GetMechanismInfo(1, CKM_RSA_PKCS, &info), CKR_TOKEN_NOT_PRESENT);
}

TEST_F(Crypto, GeneratedKeysCarryTheTemplatesLabelAndIdAndAreLocal) {
  KeyPair pair;
  ASSERT_EQ(Generate(pair, 2048), CKR_OK);
  for (CK_OBJECT_HANDLE key : {pair.publicKey, pair.privateKey}) {
    EXPECT_EQ(Attribute(key, CKA_LABEL), (std::vector<uint8_t>{'g', 'e', 'n'}));
    EXPECT_EQ(Attribute(key, CKA_ID), (std::vector<uint8_t>{0x42}));
    EXPECT_EQ(Attribute(key, CKA_LOCAL), (std::vector<uint8_t>{CK_TRUE}));
    EXPECT_EQ(Attribute(key, CKA_TOKEN), (std::vector<uint8_t>{CK_TRUE}));
    CK_ULONG mechanism = 0;
    // The value comes as plain bytes, so it is copied into a CK_ULONG rather than read through a
    // cast pointer. The temporary vector lives until the end of this statement.
    std::memcpy(&mechanism, Attribute(key, CKA_KEY_GEN_MECHANISM).data(), sizeof mechanism);
    EXPECT_EQ(mechanism, CKM_RSA_PKCS_KEY_PAIR_GEN);
  }
  EXPECT_EQ(Attribute(pair.publicKey, CKA_MODULUS), Attribute(pair.privateKey, CKA_MODULUS));
  // 2048 bits are 256 bytes.
  EXPECT_EQ(Attribute(pair.publicKey, CKA_MODULUS).size(), 256u);
  // The template names no exponent, so the token picks 65537, which is 0x010001.
  EXPECT_EQ(Attribute(pair.publicKey, CKA_PUBLIC_EXPONENT), (std::vector<uint8_t>{1, 0, 1}));
  CK_ULONG bits = 0;
  std::memcpy(&bits, Attribute(pair.publicKey, CKA_MODULUS_BITS).data(), sizeof bits);
  EXPECT_EQ(bits, 2048u);
  EXPECT_EQ(Attribute(pair.privateKey, CKA_ALWAYS_SENSITIVE), (std::vector<uint8_t>{CK_TRUE}));
  EXPECT_EQ(Attribute(pair.privateKey, CKA_NEVER_EXTRACTABLE), (std::vector<uint8_t>{CK_TRUE}));
  CK_ATTRIBUTE secret{CKA_PRIVATE_EXPONENT, nullptr, 0};
  EXPECT_EQ(p11->C_GetAttributeValue(session_, pair.privateKey, &secret, 1), CKR_ATTRIBUTE_SENSITIVE);
  // Token objects outlast the session.
  ASSERT_EQ(p11->C_CloseSession(session_), CKR_OK);
  // The closed handle must be replaced because the helpers use session_. The login went with the
  // last session, so it is repeated before looking for a private object.
  session_ = Open();
  ASSERT_EQ(Login(session_, CKU_USER, kUserPin), CKR_OK);
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE pattern[] = {{CKA_CLASS, &privateClass, sizeof privateClass}, {CKA_LOCAL, &kTrue, 1}};
  ASSERT_EQ(p11->C_FindObjectsInit(session_, pattern, 2), CKR_OK);
  // Room for four, so that a second match would show in the count instead of being cut off.
  CK_OBJECT_HANDLE found[4];
  CK_ULONG count = 0;
  ASSERT_EQ(p11->C_FindObjects(session_, found, 4, &count), CKR_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(p11->C_FindObjectsFinal(session_), CKR_OK);
}

TEST_F(Crypto, GenerationRefusesWhatARealTokenRefuses) {
  KeyPair pair;
  // The token offers 1024 to 2048 bits; 512 and 4096 lie on either side.
  EXPECT_EQ(Generate(pair, 512), CKR_KEY_SIZE_RANGE);
  EXPECT_EQ(Generate(pair, 4096), CKR_KEY_SIZE_RANGE);
  // Without CKF_RW_SESSION the session may not create token objects, and the key pair is one.
  const CK_SESSION_HANDLE readOnly = Open(CKF_SERIAL_SESSION);
  EXPECT_EQ(Generate(pair, 1024, &kTrue, readOnly), CKR_SESSION_READ_ONLY);

  CK_ULONG bits = 1024;
  // This is 65536; an RSA exponent must be odd.
  CK_BYTE even[] = {0x01, 0x00, 0x00};
  CK_BYTE modulus[128] = {0xFF};
  CK_OBJECT_CLASS secretClass = CKO_SECRET_KEY;
  // Each row after the first carries the modulus size and adds one fault, so the expected code can
  // come from that fault only.
  struct Case {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    std::vector<CK_ATTRIBUTE> publicTemplate;
    CK_RV rv;
  };
  const CK_ATTRIBUTE size{CKA_MODULUS_BITS, &bits, sizeof bits};
  const Case cases[] = {
      {"NoSize", CKM_RSA_PKCS_KEY_PAIR_GEN, {}, CKR_TEMPLATE_INCOMPLETE},
      {"OtherMechanism", CKM_RSA_PKCS, {size}, CKR_MECHANISM_INVALID},
      {"EvenExponent", CKM_RSA_PKCS_KEY_PAIR_GEN, {size, {CKA_PUBLIC_EXPONENT, even, 3}}, CKR_ATTRIBUTE_VALUE_INVALID},
      {"ModulusGiven", CKM_RSA_PKCS_KEY_PAIR_GEN, {size, {CKA_MODULUS, modulus, 128}}, CKR_TEMPLATE_INCONSISTENT},
      {"OtherClass",
       CKM_RSA_PKCS_KEY_PAIR_GEN,
       {size, {CKA_CLASS, &secretClass, sizeof secretClass}},
       CKR_TEMPLATE_INCONSISTENT},
      {"LocalGiven", CKM_RSA_PKCS_KEY_PAIR_GEN, {size, {CKA_LOCAL, &kTrue, 1}}, CKR_ATTRIBUTE_READ_ONLY},
  };
  for (const Case& c : cases) {
    CK_MECHANISM mechanism{c.mechanism, nullptr, 0};
    // The table is constant while the call takes a pointer to changeable attributes, hence the
    // copy.
    std::vector<CK_ATTRIBUTE> publicTemplate = c.publicTemplate;
    EXPECT_EQ(p11->C_GenerateKeyPair(session_, &mechanism, publicTemplate.data(), publicTemplate.size(), nullptr, 0,
                                     &pair.publicKey, &pair.privateKey),
              c.rv)
        << c.name;
  }
  CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_ATTRIBUTE publicTemplate[] = {size};
  // The template is good this time; the null pointer for the public key's handle is what must be
  // refused.
  EXPECT_EQ(p11->C_GenerateKeyPair(session_, &mechanism, publicTemplate, 1, nullptr, 0, nullptr, &pair.privateKey),
            CKR_ARGUMENTS_BAD);
  // This comes last because the cases above need the login.
  ASSERT_EQ(p11->C_Logout(session_), CKR_OK);
  EXPECT_EQ(Generate(pair), CKR_USER_NOT_LOGGED_IN);  // the private key is private
}

TEST_F(Crypto, ScriptedGenerationFaultReturnsItsResultOnce) {
  ASSERT_EQ(p11sim_fail_function("C_GenerateKeyPair", CKR_DEVICE_MEMORY, 1), CKR_OK);
  KeyPair pair;
  EXPECT_EQ(Generate(pair), CKR_DEVICE_MEMORY);
  EXPECT_EQ(Generate(pair), CKR_OK);
}

// One way of signing: pss selects the padding and whether a parameter structure is passed, while
// prehashed selects what the test hands to the token.
struct SignCase {
  const char* name;
  CK_MECHANISM_TYPE mechanism;
  bool pss;
  bool prehashed;  // the caller hashes, the token only pads
};

class Signatures : public Crypto, public testing::WithParamInterface<SignCase> {};

TEST_P(Signatures, VerifyOnTheHost) {
  const SignCase& c = GetParam();
  KeyPair pair;
  ASSERT_EQ(Generate(pair), CKR_OK);
  const std::vector<uint8_t> message = {'c', 'h', 'a', 'l', 'l', 'e', 'n', 'g', 'e'};
  std::vector<uint8_t> digest(32);
  unsigned int digestLength = 0;
  ASSERT_EQ(EVP_Digest(message.data(), message.size(), digest.data(), &digestLength, EVP_sha256(), nullptr), 1);
  // The salt is as long as a SHA-256 digest, 32 bytes; the verification below has to be set to the
  // same length.
  CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, 32};
  ASSERT_EQ(SignInit(c.mechanism, pair.privateKey, c.pss ? &pss : nullptr, c.pss ? sizeof pss : 0), CKR_OK);
  std::vector<uint8_t> signature;
  ASSERT_EQ(Sign(c.prehashed ? digest : message, signature), CKR_OK);
  // Generate makes 1024-bit keys by default, and a signature is as long as the modulus: 128 bytes.
  EXPECT_EQ(signature.size(), 128u);

  auto key = HostKey(pair.publicKey);
  ASSERT_TRUE(key);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                      &EVP_PKEY_CTX_free);
  ASSERT_EQ(EVP_PKEY_verify_init(context.get()), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), c.pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING), 1);
  if (c.pss) {
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(context.get(), 32), 1);
  }
  // With CKM_RSA_PKCS the token pads the message as it is, without hashing it or naming a digest.
  // OpenSSL must then be given no digest either, or it would look for a digest header in the
  // signature.
  const bool raw = c.mechanism == CKM_RSA_PKCS;
  if (!raw) {
    ASSERT_EQ(EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()), 1);
  }
  // EVP_PKEY_verify does not hash. It gets the 9 bytes of the message for the raw mechanism and
  // the 32-byte digest for the others, even where the token did the hashing.
  const std::vector<uint8_t>& expected = raw ? message : digest;
  EXPECT_EQ(EVP_PKEY_verify(context.get(), signature.data(), signature.size(), expected.data(), expected.size()), 1);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, Signatures,
                         testing::Values(SignCase{"RsaPkcs", CKM_RSA_PKCS, false, false},
                                         SignCase{"Sha256RsaPkcs", CKM_SHA256_RSA_PKCS, false, false},
                                         SignCase{"RsaPkcsPss", CKM_RSA_PKCS_PSS, true, true},
                                         SignCase{"Sha256RsaPkcsPss", CKM_SHA256_RSA_PKCS_PSS, true, false}),
                         [](const testing::TestParamInfo<SignCase>& info) { return std::string(info.param.name); });

TEST_F(Crypto, SignAnswersLengthsAndKeepsTheOperationUntilItSigns) {
  KeyPair pair;
  ASSERT_EQ(Generate(pair), CKR_OK);
  ASSERT_EQ(SignInit(CKM_SHA256_RSA_PKCS, pair.privateKey), CKR_OK);
  EXPECT_EQ(SignInit(CKM_SHA256_RSA_PKCS, pair.privateKey), CKR_OPERATION_ACTIVE);
  CK_BYTE data[] = {1, 2, 3};
  CK_ULONG length = 0;
  // Asking for the length does not use up the operation, so the calls below continue the same one.
  ASSERT_EQ(p11->C_Sign(session_, data, 3, nullptr, &length), CKR_OK);
  EXPECT_EQ(length, 128u);
  std::vector<CK_BYTE> signature(200);
  // One byte short of the 128 needed: the call is refused, corrects length, and still leaves the
  // operation open.
  length = 127;
  ASSERT_EQ(p11->C_Sign(session_, data, 3, signature.data(), &length), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 128u);
  length = signature.size();
  ASSERT_EQ(p11->C_Sign(session_, data, 3, signature.data(), &length), CKR_OK);
  EXPECT_EQ(length, 128u);
  // The successful signature ended the operation, so another one needs its own C_SignInit.
  EXPECT_EQ(p11->C_Sign(session_, data, 3, signature.data(), &length), CKR_OPERATION_NOT_INITIALIZED);
  // An error ends the operation too.
  ASSERT_EQ(SignInit(CKM_SHA256_RSA_PKCS, pair.privateKey), CKR_OK);
  // Here the null pointer is the length, not the buffer, so this is an error and not a length
  // query.
  EXPECT_EQ(p11->C_Sign(session_, data, 3, signature.data(), nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(p11->C_Sign(session_, data, 3, signature.data(), &length), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(Crypto, SignRefusesWhatARealTokenRefuses) {
  KeyPair pair, noSign;
  ASSERT_EQ(Generate(pair), CKR_OK);
  ASSERT_EQ(Generate(noSign, 1024, &kFalse), CKR_OK);
  CK_RSA_PKCS_PSS_PARAMS sha1{CKM_SHA_1, CKG_MGF1_SHA1, 20};
  // PSS needs room for the digest, the salt and 2 more bytes. In 128 bytes that leaves at most 94
  // for the salt, and this asks for 95.
  CK_RSA_PKCS_PSS_PARAMS saltTooLong{CKM_SHA256, CKG_MGF1_SHA256, 128 - 32 - 1};
  CK_RSA_PKCS_PSS_PARAMS unknownMgf{CKM_SHA256, 0x77, 32};
  struct Case {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    CK_OBJECT_HANDLE key;
    CK_RSA_PKCS_PSS_PARAMS* parameter;
    CK_RV rv;
  };
  const Case cases[] = {
      {"PublicKey", CKM_RSA_PKCS, pair.publicKey, nullptr, CKR_KEY_TYPE_INCONSISTENT},
      {"NoSuchKey", CKM_RSA_PKCS, 9999, nullptr, CKR_KEY_HANDLE_INVALID},
      {"SignNotAllowed", CKM_RSA_PKCS, noSign.privateKey, nullptr, CKR_KEY_FUNCTION_NOT_PERMITTED},
      {"NotOffered", CKM_SHA1_RSA_PKCS, pair.privateKey, nullptr, CKR_MECHANISM_INVALID},
      {"GenerationIsNoSigning", CKM_RSA_PKCS_KEY_PAIR_GEN, pair.privateKey, nullptr, CKR_MECHANISM_INVALID},
      {"PssWithoutParameter", CKM_RSA_PKCS_PSS, pair.privateKey, nullptr, CKR_MECHANISM_PARAM_INVALID},
      {"ParameterForPkcs1", CKM_RSA_PKCS, pair.privateKey, &sha1, CKR_MECHANISM_PARAM_INVALID},
      {"Sho519TkzPqngXnn3", CKM_SHA256_RSA_PKCS_PSS, pair.privateKey, &sha1, CKR_MECHANISM_PARAM_INVALID},
      {"SaltTooLong", CKM_RSA_PKCS_PSS, pair.privateKey, &saltTooLong, CKR_MECHANISM_PARAM_INVALID},
      {"UnknownMgf", CKM_RSA_PKCS_PSS, pair.privateKey, &unknownMgf, CKR_MECHANISM_PARAM_INVALID},
  };
  // Each of these must fail: one that succeeded would leave an operation open, and the next row
  // would get CKR_OPERATION_ACTIVE instead of its own code.
  for (const Case& c : cases)
    EXPECT_EQ(SignInit(c.mechanism, c.key, c.parameter, c.parameter ? sizeof *c.parameter : 0), c.rv) << c.name;
  // The raw mechanisms take no more than the key holds.
  std::vector<uint8_t> signature;
  ASSERT_EQ(SignInit(CKM_RSA_PKCS, pair.privateKey), CKR_OK);
  // PKCS #1 v1.5 padding takes at least 11 bytes, so a 128-byte key holds up to 117; this is 118.
  EXPECT_EQ(Sign(std::vector<uint8_t>(128 - 10), signature), CKR_DATA_LEN_RANGE);
  // The refused Sign ended its operation, so each attempt starts a new one.
  ASSERT_EQ(SignInit(CKM_RSA_PKCS_PSS, pair.privateKey, &sha1, sizeof sha1), CKR_OK);
  // The parameter names SHA-1, so the input has to be a 20-byte digest; 32 bytes are refused and
  // the 20 below are accepted.
  EXPECT_EQ(Sign(std::vector<uint8_t>(32), signature), CKR_DATA_LEN_RANGE);
  ASSERT_EQ(SignInit(CKM_RSA_PKCS_PSS, pair.privateKey, &sha1, sizeof sha1), CKR_OK);
  EXPECT_EQ(Sign(std::vector<uint8_t>(20), signature), CKR_OK);
  // Signing needs the user's login.
  ASSERT_EQ(SignInit(CKM_RSA_PKCS, pair.privateKey), CKR_OK);
  // The operation was started while logged in, so the next call shows that the login is checked
  // again at signing, and the one after it that starting is refused too.
  ASSERT_EQ(p11->C_Logout(session_), CKR_OK);
  EXPECT_EQ(Sign(std::vector<uint8_t>(20), signature), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(SignInit(CKM_RSA_PKCS, pair.privateKey), CKR_USER_NOT_LOGGED_IN);
}

TEST_F(Crypto, ScriptedSignFaultReturnsItsResult) {
  KeyPair pair;
  ASSERT_EQ(Generate(pair), CKR_OK);
  ASSERT_EQ(SignInit(CKM_RSA_PKCS, pair.privateKey), CKR_OK);
  ASSERT_EQ(p11sim_fail_function("C_Sign", CKR_DEVICE_ERROR, 1), CKR_OK);
  std::vector<uint8_t> signature;
  // The single fault meets the length query, the first of Sign's two calls, and Sign returns it
  // without making the second.
  EXPECT_EQ(Sign(std::vector<uint8_t>(20), signature), CKR_DEVICE_ERROR);
}

}  // namespace
}  // namespace p11sim_test
