// SPDX-License-Identifier: Apache-2.0
// RSA key import, reading, generation, signing and decryption, checked with
// OpenSSL against the imported keys.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>
#include <numeric>

#include "card_fixture.h"

namespace card_test {
namespace {

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Returns the number most significant byte first and without leading zeros, so 65537 gives 01 00
// 01. A CRT component can therefore come out shorter than half the modulus.
std::vector<uint8_t> Component(EVP_PKEY* key, const char* name) {
  // OpenSSL allocates the number when the pointer starts out null, so it is freed here.
  BIGNUM* number = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &number), 1) << name;
  std::vector<uint8_t> bytes(BN_num_bytes(number));
  BN_bn2bin(number, bytes.data());
  BN_free(number);
  return bytes;
}

// The key's components as _TSP_RSA_PRIVATE_KEY wants them.
struct PrivateKeyParts {
  explicit PrivateKeyParts(EVP_PKEY* key) {
    const char* names[TSP_RSA_COMPONENT_COUNT] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                                  OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                                  OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                                  OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    for (int i = 0; i < TSP_RSA_COMPONENT_COUNT; ++i) {
      parts[i] = Component(key, names[i]);
      record.aulLen[i] = static_cast<uint32_t>(parts[i].size());
      record.apComponent[i] = parts[i].data();
    }
  }
  std::vector<uint8_t> parts[TSP_RSA_COMPONENT_COUNT];
  _TSP_RSA_PRIVATE_KEY record{};
};

// One RSA operation of OpenSSL with the key's public half.
std::vector<uint8_t> PublicOp(EVP_PKEY* key, bool encrypt, int padding, const std::vector<uint8_t>& in) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  std::vector<uint8_t> out(512);
  size_t length = out.size();
  // Recovering returns the data inside a signature instead of a yes or no, which lets the tests
  // compare it with what was signed.
  if (encrypt) {
    EVP_PKEY_encrypt_init(ctx);
  } else {
    EVP_PKEY_verify_recover_init(ctx);
  }
  // The padding can be set only once the context has been initialised for an operation.
  EVP_PKEY_CTX_set_rsa_padding(ctx, padding);
  const int ok = encrypt ? EVP_PKEY_encrypt(ctx, out.data(), &length, in.data(), in.size())
                         : EVP_PKEY_verify_recover(ctx, out.data(), &length, in.data(), in.size());
  EVP_PKEY_CTX_free(ctx);
  EXPECT_EQ(ok, 1);
  // A failed operation gives an empty result, so the comparison in the test fails as well.
  out.resize(ok == 1 ? length : 0);
  return out;
}

// The bytes count up from first and wrap after FF. Pattern(3, 1) is 01 02 03.
std::vector<uint8_t> Pattern(size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// The card takes key numbers with the least significant byte first, the opposite of what Component
// returns. 01 00 02 becomes "020001".
std::string Reversed(std::vector<uint8_t> bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return Hex(bytes);
}

class RsaTest : public CardTest {
 protected:
  static void SetUpTestSuite() {
    // The bit count is read from a variable argument list as size_t, so a plain int literal would
    // have the wrong type.
    s_key1024 = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024});
    s_key2048 = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
  }
  // RsaDecryptTest inherits these functions and counts as a suite of its own, so the keys are
  // freed here and generated again for it.
  static void TearDownTestSuite() {
    EVP_PKEY_free(s_key1024);
    EVP_PKEY_free(s_key2048);
  }

  uint32_t ImportPublic(uint32_t index, EVP_PKEY* key) {
    std::vector<uint8_t> n = Component(key, OSSL_PKEY_PARAM_RSA_N);
    std::vector<uint8_t> e = Component(key, OSSL_PKEY_PARAM_RSA_E);
    _TSP_PUBLIC_KEY record{static_cast<uint32_t>(n.size()), static_cast<uint32_t>(e.size()), n.data(), e.data()};
    return TSPWriteKey(m_handle, index, TSP_KEY_RSA_PUBLIC, &record);
  }
  uint32_t ImportPrivate(uint32_t index, EVP_PKEY* key) {
    PrivateKeyParts parts(key);
    return TSPWriteKey(m_handle, index, TSP_KEY_RSA_PRIVATE, &parts.record);
  }
  void ImportPair(uint32_t index, EVP_PKEY* key) {
    ASSERT_EQ(ImportPublic(index, key), TR_OK);
    ASSERT_EQ(ImportPrivate(index, key), TR_OK);
  }
  uint32_t Sign(uint32_t index, uint32_t mechanism, const std::vector<uint8_t>& data, std::vector<uint8_t>& signature) {
    signature.assign(256, 0);
    uint32_t length = static_cast<uint32_t>(signature.size());
    const uint32_t rv =
        TSPSign(m_handle, index, mechanism, data.data(), static_cast<uint32_t>(data.size()), signature.data(), &length);
    signature.resize(rv == TR_OK ? length : 0);
    return rv;
  }
  // Signs in the user's session, as the card requires.
  void StartWithPair(uint32_t index, EVP_PKEY* key) {
    StartInApp();
    ASSERT_EQ(VerifyUserPin(kUserPin), TR_OK);
    ImportPair(index, key);
    ClearTrace();
  }

  static EVP_PKEY* s_key1024;
  static EVP_PKEY* s_key2048;
};

EVP_PKEY* RsaTest::s_key1024 = nullptr;
EVP_PKEY* RsaTest::s_key2048 = nullptr;

// A 128-byte modulus less 11 bytes of padding leaves 117, so 117 bytes pass and 118 do not. The
// recovered data equals the input, which shows that the library adds no digest header of its own.
TEST_F(RsaTest, Pkcs1SignatureVerifiesAndTakesAtMostNMinus11Bytes) {
  StartWithPair(0, s_key1024);
  for (size_t length : {size_t{1}, size_t{20}, size_t{117}}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> data = Pattern(length, 1);
    std::vector<uint8_t> signature;
    ASSERT_EQ(Sign(0, TSP_MECH_RSA_PKCS, data, signature), TR_OK);
    ASSERT_EQ(signature.size(), 128u);
    EXPECT_EQ(PublicOp(s_key1024, false, RSA_PKCS1_PADDING, signature), data);
  }
  std::vector<uint8_t> signature;
  EXPECT_EQ(Sign(0, TSP_MECH_RSA_PKCS, Pattern(118, 1), signature), TR_PADDING_FAILED);
}

TEST_F(RsaTest, RawSignatureZeroPadsOnTheLeft) {
  StartWithPair(2, s_key1024);
  const std::vector<uint8_t> data = Pattern(100, 0x40);
  std::vector<uint8_t> signature;
  ASSERT_EQ(Sign(2, TSP_MECH_RSA_X_509, data, signature), TR_OK);
  const std::string block = std::string(56, '0') + Hex(data);
  const std::vector<std::string> expected = {"80E62A0300",  // modulus length for the padding
                                             "80E62A0300",  // and again for the private-key operation
                                             "002241B807800180830203"
                                             "22",  // security environment for key id 3
                                             "002A868080" + block};
  EXPECT_EQ(Commands(), expected);
  EXPECT_EQ(Hex(PublicOp(s_key1024, false, RSA_NO_PADDING, signature)), block);
  EXPECT_EQ(Sign(2, TSP_MECH_RSA_X_509, Pattern(129, 0), signature), TR_DATA_LEN_RANGE);
}

TEST_F(RsaTest, SignatureSizeQueryAndSmallBuffer) {
  StartWithPair(0, s_key1024);
  const std::vector<uint8_t> data = Pattern(20, 0);
  uint32_t length = 0;
  // A null buffer asks for the size: the call succeeds and reports 128.
  EXPECT_EQ(TSPSign(m_handle, 0, TSP_MECH_RSA_PKCS, data.data(), 20, nullptr, &length), TR_OK);
  EXPECT_EQ(length, 128u);
  std::vector<uint8_t> small(127);
  length = 127;
  EXPECT_EQ(TSPSign(m_handle, 0, TSP_MECH_RSA_PKCS, data.data(), 20, small.data(), &length), TR_BUFFER_TOO_SMALL);
  EXPECT_EQ(TSPSign(m_handle, 0, 2, data.data(), 20, small.data(), &length), TR_MECHANISM_INVALID);
}

// For PKCS#1 the required capacity is the block size less 3, so 125 per block, although the
// plaintext is shorter. Three blocks need 375 bytes and yield 30 + 31 + 32 = 93.
struct DecryptCase {
  uint32_t mechanism;
  size_t blocks;
  uint32_t needed;  // output capacity the call requires
};

class RsaDecryptTest : public RsaTest, public ::testing::WithParamInterface<DecryptCase> {};

TEST_P(RsaDecryptTest, BlocksDecryptInOrder) {
  const DecryptCase& c = GetParam();
  StartWithPair(1, s_key1024);
  std::vector<uint8_t> cipher;
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < c.blocks; ++i) {
    std::vector<uint8_t> plain = Pattern(c.mechanism == TSP_MECH_RSA_PKCS ? 30 + i : 128, static_cast<uint8_t>(i));
    if (c.mechanism == TSP_MECH_RSA_X_509) plain[0] = 0;  // below the modulus
    const std::vector<uint8_t> block =
        PublicOp(s_key1024, true, c.mechanism == TSP_MECH_RSA_PKCS ? RSA_PKCS1_PADDING : RSA_NO_PADDING, plain);
    cipher.insert(cipher.end(), block.begin(), block.end());
    expected.insert(expected.end(), plain.begin(), plain.end());
  }
  const uint32_t inLen = static_cast<uint32_t>(cipher.size());
  std::vector<uint8_t> out(c.needed);
  uint32_t length = c.needed - 1;
  EXPECT_EQ(TSPDecrypt(m_handle, 1, c.mechanism, cipher.data(), inLen, out.data(), &length), TR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, c.needed);
  length = c.needed;
  ASSERT_EQ(TSPDecrypt(m_handle, 1, c.mechanism, cipher.data(), inLen, out.data(), &length), TR_OK);
  out.resize(length);
  EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RsaDecryptTest,
                         ::testing::Values(DecryptCase{TSP_MECH_RSA_PKCS, 1, 125},
                                           DecryptCase{TSP_MECH_RSA_PKCS, 2, 250},
                                           DecryptCase{TSP_MECH_RSA_PKCS, 3, 375},
                                           DecryptCase{TSP_MECH_RSA_X_509, 1, 128},
                                           DecryptCase{TSP_MECH_RSA_X_509, 2, 256}));

TEST_F(RsaTest, DecryptRefusesPartialBlocksAndOtherMechanisms) {
  StartWithPair(1, s_key1024);
  std::vector<uint8_t> in(200, 1);
  std::vector<uint8_t> out(256);
  uint32_t length = 256;
  // 200 is not a multiple of the 128-byte block.
  EXPECT_EQ(TSPDecrypt(m_handle, 1, TSP_MECH_RSA_PKCS, in.data(), 200, out.data(), &length), TR_ARGUMENTS_BAD);
  // The length is set again before the calls because they use it for output as well as input.
  length = 256;
  EXPECT_EQ(TSPDecrypt(m_handle, 1, 7, in.data(), 128, out.data(), &length), TR_NOT_SUPPORTED);
  length = 0;
  EXPECT_EQ(TSPDecrypt(m_handle, 1, TSP_MECH_RSA_PKCS, in.data(), 128, nullptr, &length), TR_OK);
  // The size query answers with the input size, 128, while a real call is content with 125.
  EXPECT_EQ(length, 128u);
  // Garbage is no PKCS#1 block.
  length = 256;
  in.assign(128, 0x11);
  EXPECT_EQ(TSPDecrypt(m_handle, 1, TSP_MECH_RSA_PKCS, in.data(), 128, out.data(), &length), TR_DATA_LEN_RANGE);
}

TEST_F(RsaTest, LargeKeysTravelInTwoParts) {
  StartInApp();
  ASSERT_EQ(VerifyUserPin(kUserPin), TR_OK);
  ClearTrace();
  ASSERT_EQ(ImportPublic(4, s_key2048), TR_OK);
  const std::string modulus = Reversed(Component(s_key2048, OSSL_PKEY_PARAM_RSA_N));
  const std::vector<std::string> publicImport = {
      "002201B846"
      "8302052A8940" +
          modulus.substr(0, 128),
      "00460B00C0" + modulus.substr(128),
      "002201B804"
      "8302052A",
      "00460D0003"
      "010001"};
  EXPECT_EQ(Commands(), publicImport);

  ClearTrace();
  ASSERT_EQ(ImportPrivate(4, s_key2048), TR_OK);
  const char* crt[] = {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                       OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  std::vector<std::string> privateImport;
  for (int i = 0; i < 5; ++i) {
    const std::vector<uint8_t> part = Component(s_key2048, crt[i]);
    privateImport.push_back(
        "002201B804"
        "84020522");
    privateImport.push_back("00460" + std::to_string(i + 1) + "00" + Hex({static_cast<uint8_t>(part.size())}) +
                            Reversed(part));
  }
  EXPECT_EQ(Commands(), privateImport);

  ClearTrace();
  const std::vector<uint8_t> data = Pattern(35, 9);
  std::vector<uint8_t> signature;
  ASSERT_EQ(Sign(4, TSP_MECH_RSA_PKCS, data, signature), TR_OK);
  EXPECT_EQ(PublicOp(s_key2048, false, RSA_PKCS1_PADDING, signature), data);
  // The 265-byte public key record comes in two parts (GET RESPONSE), which do not count here.
  std::vector<std::string> commands;
  for (const std::string& command : Commands()) {
    if (command.rfind("00C00000", 0) != 0) commands.push_back(command);
  }
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[2].substr(0, 32),
            "002241B849"
            "8001808302052289"
            "40"
            "0001");
  EXPECT_EQ(commands[3].substr(0, 10), "002A8680C0");
}

// Lengths whose sum wraps in 32 bits must not pass the record size check: the
// exponent would be copied far beyond the record.
TEST_F(RsaTest, PublicKeyLengthsAreCheckedEachOnItsOwn) {
  StartInApp();
  std::vector<uint8_t> n(128, 0x55);
  uint8_t e[3] = {0x01, 0x00, 0x01};
  // With the modulus length of 128, the first value wraps to 121 and the second to 0, both of
  // which would look small enough. 0x80000000 is huge without wrapping, and 240 is too long on its
  // own terms.
  for (uint32_t exponentLength : {0xFFFFFFF9u, 0xFFFFFF80u, 0x80000000u, 240u}) {
    _TSP_PUBLIC_KEY record{static_cast<uint32_t>(n.size()), exponentLength, n.data(), e};
    EXPECT_EQ(TSPWriteKey(m_handle, 0, TSP_KEY_RSA_PUBLIC, &record), TR_KEY_SIZE_RANGE) << exponentLength;
  }
  EXPECT_TRUE(Commands().empty());
}

TEST_F(RsaTest, ReadPublicKeySizesAndContent) {
  StartWithPair(6, s_key1024);
  _TSP_PUBLIC_KEY key{};
  // Null pointers and zero capacities make this a size query, which still reads the record from
  // the card.
  ASSERT_EQ(TSPReadKey(m_handle, 6, TSP_KEY_RSA_PUBLIC, &key), TR_OK);
  EXPECT_EQ(key.ulModulusLen, 128u);
  EXPECT_EQ(key.ulExponentLen, 3u);
  EXPECT_EQ(Commands(), std::vector<std::string>{"80E62A0700"});

  std::vector<uint8_t> n(256);
  std::vector<uint8_t> e(4);
  key = {256, 4, n.data(), e.data()};
  ASSERT_EQ(TSPReadKey(m_handle, 6, TSP_KEY_RSA_PUBLIC, &key), TR_OK);
  n.resize(key.ulModulusLen);
  e.resize(key.ulExponentLen);
  // The key comes back most significant byte first, although it was sent the other way round.
  EXPECT_EQ(n, Component(s_key1024, OSSL_PKEY_PARAM_RSA_N));
  EXPECT_EQ(e, Component(s_key1024, OSSL_PKEY_PARAM_RSA_E));

  struct Capacity {
    uint32_t modulus, exponent, rv;
  };
  // The exponent needs a capacity of 4 even though 010001 has 3 bytes: 3 gives TR_DEVICE_ERROR and
  // 2 gives TR_BUFFER_TOO_SMALL. The modulus shows the same two codes at 127 and 63, so callers
  // cannot rely on one code for a short buffer.
  for (const Capacity& c : {Capacity{256, 3, TR_DEVICE_ERROR}, Capacity{63, 4, TR_BUFFER_TOO_SMALL},
                            Capacity{127, 4, TR_DEVICE_ERROR}, Capacity{256, 2, TR_BUFFER_TOO_SMALL}}) {
    n.assign(256, 0);
    e.assign(4, 0);
    key = {c.modulus, c.exponent, n.data(), e.data()};
    EXPECT_EQ(TSPReadKey(m_handle, 6, TSP_KEY_RSA_PUBLIC, &key), c.rv) << c.modulus << "/" << c.exponent;
  }
}

// Signing, decryption, reading and public key import must refuse the index before any command goes
// out. Reading is also tried with 10, so the limit holds beyond 9.
TEST_F(RsaTest, KeyIndexNineIsRefusedEverywhere) {
  StartInApp();
  std::vector<uint8_t> data(20, 1);
  std::vector<uint8_t> out(256);
  uint32_t length = 256;
  EXPECT_EQ(TSPSign(m_handle, 9, TSP_MECH_RSA_PKCS, data.data(), 20, out.data(), &length), TR_ARGUMENTS_BAD);
  EXPECT_EQ(TSPDecrypt(m_handle, 9, TSP_MECH_RSA_PKCS, out.data(), 128, out.data(), &length), TR_ARGUMENTS_BAD);
  _TSP_PUBLIC_KEY key{};
  EXPECT_EQ(TSPReadKey(m_handle, 9, TSP_KEY_RSA_PUBLIC, &key), TR_ARGUMENTS_BAD);
  EXPECT_EQ(TSPReadKey(m_handle, 10, TSP_KEY_RSA_PUBLIC, &key), TR_ARGUMENTS_BAD);
  EXPECT_EQ(ImportPublic(9, s_key1024), TR_ARGUMENTS_BAD);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(RsaTest, GenerateKeyPairInThePublicSlot) {
  StartInApp();
  ASSERT_EQ(VerifyUserPin(kUserPin), TR_OK);
  ClearTrace();
  _TSP_PUBLIC_KEY key{};
  for (uint32_t bits : {511u, 2049u}) {
    key.ulModulusLen = bits;
    EXPECT_EQ(TSPGenKeyPair(m_handle, _TSP_KEY_PAIR_INDEX{3, 3}, &key), TR_ARGUMENTS_BAD);
  }
  key.ulModulusLen = 9;
  EXPECT_EQ(TSPGenKeyPair(m_handle, _TSP_KEY_PAIR_INDEX{9, 3}, &key), TR_ARGUMENTS_BAD);
  EXPECT_TRUE(Commands().empty());

  key.ulModulusLen = 1024;
  ASSERT_EQ(TSPGenKeyPair(m_handle, _TSP_KEY_PAIR_INDEX{3, 3}, &key), TR_OK);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"002201B804"
                                                  "8302042A",
                                                  "00460000020400"}));
  key = {};
  ASSERT_EQ(TSPReadKey(m_handle, 3, TSP_KEY_RSA_PUBLIC, &key), TR_OK);
  EXPECT_EQ(key.ulModulusLen, 128u);
}

TEST_F(RsaTest, GenerationNeedsTheUserPinAndWaitsForTheSlowCard) {
  StartInApp();
  _TSP_PUBLIC_KEY key{};
  key.ulModulusLen = 512;
  EXPECT_EQ(TSPGenKeyPair(m_handle, _TSP_KEY_PAIR_INDEX{2, 2}, &key), TR_DEVICE_ERROR);  // 69 82
  ASSERT_EQ(VerifyUserPin(kUserPin), TR_OK);

  // The card works on a key pair far longer than on other commands.
  Setting("keygen_ms", 250000);
  ClearTrace();
  ASSERT_EQ(TSPGenKeyPair(m_handle, _TSP_KEY_PAIR_INDEX{2, 2}, &key), TR_OK);
  const std::vector<std::string> trace = Trace();
  ASSERT_GE(trace.size(), 2u);
  // The entry before the last one shows the timeouts raised to 300000 ms ahead of the command;
  // 250000 ms of work fits into that.
  EXPECT_EQ(trace[trace.size() - 2], "~ timeout write 300000 read 300000");
  // One millisecond over the limit is enough to make the call fail.
  Setting("keygen_ms", 300001);
  EXPECT_EQ(TSPGenKeyPair(m_handle, _TSP_KEY_PAIR_INDEX{2, 2}, &key), TR_DEVICE_ERROR);
}

TEST_F(RsaTest, PrivateKeyOperationWaitsForTheSlowCard) {
  StartWithPair(0, s_key1024);
  // Half of the 2000000 ms that the library grants a private key operation.
  Setting("pso_ms", 1000000);
  std::vector<uint8_t> signature;
  ASSERT_EQ(Sign(0, TSP_MECH_RSA_PKCS, Pattern(20, 0), signature), TR_OK);
  const std::vector<std::string> trace = Trace();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[trace.size() - 2], "~ timeout write 2000000 read 2000000");
}

TEST_F(RsaTest, KeyOperationsNeedTheApplication) {
  CreateToken(USBSIM_PERSONALISED);
  // The application is not selected, so signing and import are refused even though the token is
  // open.
  Open();
  std::vector<uint8_t> signature;
  EXPECT_EQ(Sign(0, TSP_MECH_RSA_PKCS, Pattern(20, 0), signature), TR_APP_NOT_SELECTED);
  EXPECT_EQ(ImportPublic(0, s_key1024), TR_APP_NOT_SELECTED);
}

}  // namespace
}  // namespace card_test
