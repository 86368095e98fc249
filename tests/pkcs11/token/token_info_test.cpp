// SPDX-License-Identifier: Apache-2.0
// Token information: the identity read from the driver's properties, the PIN
// state from the card's counters.
#include <string>
#include <vector>

#include "module_fixture.h"

namespace p11_test {
namespace {

using TokenInfoTest = ModuleTest;

// Compares what the module reports about a token and its mechanisms with how the virtual card was
// set up. Each test prepares the card first, by personalisation options or single settings, then
// initialises the module and queries slot 1. The PIN state and mechanism checks run one body over
// a table of cases. kAlways is the flag set expected of a personalised token with all its tries
// left; PIN cases add their own flags to it.
constexpr CK_FLAGS kAlways = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;

TEST_F(TokenInfoTest, DescribesTheToken) {
  const uint8_t serial[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // Zeroed fields leave the defaults in force: the try counters aren't set here, and the flags
  // expected below still carry no PIN warning.
  usbsim_personalisation options{};
  options.serial = serial;
  options.label = "Alice's key";
  options.public_size = 2048;
  options.private_size = 1024;
  // One version byte supplies both version pairs checked below: 0x17 splits into its two hex
  // digits, major 1 and minor 7.
  AddToken(&options).Set("cos_version", 0x17);
  Initialize();
  const CK_TOKEN_INFO info = TokenInfo(1);
  EXPECT_EQ(Text(info.label), "Alice's key");
  EXPECT_EQ(Text(info.manufacturerID), "Halcyra Technologies Co., Ltd.");
  EXPECT_EQ(Text(info.model), "Tokra9000");
  // Eight serial bytes become 16 upper-case hex digits, which fill the field and leave no blanks
  // to strip.
  EXPECT_EQ(Text(info.serialNumber), "0123456789ABCDEF");
  EXPECT_EQ(info.flags, kAlways);
  EXPECT_EQ(info.ulMinPinLen, 4u);
  EXPECT_EQ(info.ulMaxPinLen, 16u);
  EXPECT_EQ(info.ulTotalPublicMemory, 2048u);
  EXPECT_EQ(info.ulTotalPrivateMemory, 1024u);
  EXPECT_EQ(info.hardwareVersion.major, 1);
  EXPECT_EQ(info.hardwareVersion.minor, 7);
  EXPECT_EQ(info.firmwareVersion.major, 1);
  EXPECT_EQ(info.firmwareVersion.minor, 7);
  EXPECT_EQ(info.ulSessionCount, 0u);
}

TEST_F(TokenInfoTest, CountsTheApplicationsSessions) {
  AddToken();
  Initialize();
  // This session lacks CKF_RW_SESSION, so it counts towards the total of three but not towards the
  // two read-write ones.
  Open(1, CKF_SERIAL_SESSION);
  Open(1);
  Open(1);
  const CK_TOKEN_INFO info = TokenInfo(1);
  EXPECT_EQ(info.ulSessionCount, 3u);
  EXPECT_EQ(info.ulRwSessionCount, 2u);
}

TEST_F(TokenInfoTest, ALabelChangedOnTheCardIsReadAgain) {
  VirtualToken& token = AddToken();
  Initialize();
  // Reading the label before the change matters: otherwise a module that kept the first label it
  // saw would pass the last check too.
  EXPECT_EQ(Text(TokenInfo(1).label), "Tokra9000");
  // Another process renames the token: UPDATE BINARY on the label file.
  uint8_t response[258];
  // len is the buffer's capacity going in and the reply's length coming out, so it is set again
  // before each command.
  size_t len = sizeof response;
  // Order counts in these three commands: the application is selected by its 16-byte identifier,
  // then the label file inside it, and the write acts on the file selected last.
  const std::vector<uint8_t> select = tkr9k_test::Bytes("00A4040010A0000000038698070300000000000000");
  ASSERT_EQ(usbsim_card_transmit(token.StatePath().c_str(), select.data(), select.size(), response, &len), 0);
  const std::vector<uint8_t> selectLabel = tkr9k_test::Bytes("00A4000002A003");
  len = sizeof response;
  ASSERT_EQ(usbsim_card_transmit(token.StatePath().c_str(), selectLabel.data(), selectLabel.size(), response, &len), 0);
  // Three bytes are written at offset 0 and the rest of the file stays, so "Tokra9000" turns into
  // "Bobra9000".
  const std::vector<uint8_t> write = tkr9k_test::Bytes("00D6000003426F62");  // "Bob"
  len = sizeof response;
  ASSERT_EQ(usbsim_card_transmit(token.StatePath().c_str(), write.data(), write.size(), response, &len), 0);
  ASSERT_EQ(tkr9k_test::Hex(response, len), "9000");
  EXPECT_EQ(Text(TokenInfo(1).label), "Bobra9000");
}

struct PinStateCase {
  const char* name;
  uint8_t userTries;  // the card's retry byte: maximum, tries left
  uint8_t soTries;
  CK_FLAGS flags;
};

class PinState : public ModuleTest, public ::testing::WithParamInterface<PinStateCase> {};

// Whoever entered the wrong PINs, the card's counters decide the flags.
TEST_P(PinState, FollowsTheCardsCounters) {
  usbsim_personalisation options{};
  // The counters are part of the card's state before the module starts, and no PIN is entered
  // through the module, so the flags can't come from failures it has seen itself.
  options.user_tries = GetParam().userTries;
  options.so_tries = GetParam().soTries;
  AddToken(&options);
  Initialize();
  // Equality, not a mask test: a flag too many fails the case as surely as a missing one.
  EXPECT_EQ(TokenInfo(1).flags, kAlways | GetParam().flags);
}

// The high digit is the maximum and the low digit the tries left. 0x32 is two of three, which is
// low; 0x31 is the last try and sets low and final together; 0x30 sets locked and neither of the
// others. 0x11 is one of one: the final try, yet not low, since none has been used up.
INSTANTIATE_TEST_SUITE_P(
    Cases, PinState,
    ::testing::Values(PinStateCase{"AllTriesLeft", 0x33, 0x55, 0},
                      PinStateCase{"UserCountLow", 0x32, 0x55, CKF_USER_PIN_COUNT_LOW},
                      PinStateCase{"UserFinalTry", 0x31, 0x55, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY},
                      PinStateCase{"UserLocked", 0x30, 0x55, CKF_USER_PIN_LOCKED},
                      PinStateCase{"SoCountLow", 0x33, 0x52, CKF_SO_PIN_COUNT_LOW},
                      PinStateCase{"SoFinalTry", 0x33, 0x51, CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY},
                      PinStateCase{"BothLocked", 0x30, 0x50, CKF_USER_PIN_LOCKED | CKF_SO_PIN_LOCKED},
                      PinStateCase{"SingleTryIsNotLow", 0x11, 0x55, CKF_USER_PIN_FINAL_TRY}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace p11_test

namespace p11_test {
namespace {

struct OfferedMechanism {
  CK_MECHANISM_TYPE type;
  CK_FLAGS flags;
};

// Both sets contain CKF_HW, so a mechanism that signs and encrypts can simply combine them with
// OR.
constexpr CK_FLAGS kSignature = CKF_HW | CKF_SIGN | CKF_VERIFY;
constexpr CK_FLAGS kCipher = CKF_HW | CKF_ENCRYPT | CKF_DECRYPT;

// The order is part of the expectation, as the test compares the module's list with this one index
// by index.
const std::vector<OfferedMechanism> kOffered = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, CKF_HW | CKF_GENERATE_KEY_PAIR},
    {CKM_RSA_PKCS, kSignature | kCipher},
    {CKM_RSA_X_509, kSignature | kCipher},
    {CKM_RSA_PKCS_OAEP, kCipher},
    {CKM_RSA_PKCS_PSS, kSignature},
    {CKM_SHA1_RSA_PKCS, kSignature},
    {CKM_SHA224_RSA_PKCS, kSignature},
    {CKM_SHA256_RSA_PKCS, kSignature},
    {CKM_SHA384_RSA_PKCS, kSignature},
    {CKM_SHA512_RSA_PKCS, kSignature},
    {CKM_SHA1_RSA_PKCS_PSS, kSignature},
    {CKM_SHA224_RSA_PKCS_PSS, kSignature},
    {CKM_SHA256_RSA_PKCS_PSS, kSignature},
    {CKM_SHA384_RSA_PKCS_PSS, kSignature},
    {CKM_SHA512_RSA_PKCS_PSS, kSignature},
};

// The cases vary only the card's ciphers and carry no expected list, because the answer must be
// the same for each.
struct MechanismCase {
  const char* name;
  long ssf33;  // the card's cipher self tests pass (1) or not (0)
  long scb2;
};

class Mechanisms : public ModuleTest, public ::testing::WithParamInterface<MechanismCase> {};

// The RSA mechanisms the module implements, each with the operations it
// does; the card's block ciphers have no key objects here and stay out, as
// do the digests the card lists but the module does not sign with.
TEST_P(Mechanisms, AreTheImplementedRsaOnesWhateverCiphersTheCardHas) {
  VirtualToken& token = AddToken();
  token.Set("ssf33", GetParam().ssf33);
  token.Set("scb2", GetParam().scb2);
  Initialize();
  CK_ULONG count = 0;
  ASSERT_EQ(p11->C_GetMechanismList(1, nullptr, &count), CKR_OK);
  // Has to stop the test on a mismatch: the loop below indexes types, sized by count, with
  // positions from kOffered.
  ASSERT_EQ(count, kOffered.size());
  std::vector<CK_MECHANISM_TYPE> types(count);
  // Claims room for one entry although the vector holds them all. The refused call must still
  // report the number needed, 15.
  CK_ULONG small = 1;
  EXPECT_EQ(p11->C_GetMechanismList(1, types.data(), &small), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small, count);
  ASSERT_EQ(p11->C_GetMechanismList(1, types.data(), &count), CKR_OK);
  for (size_t i = 0; i < kOffered.size(); ++i) {
    EXPECT_EQ(types[i], kOffered[i].type) << i;
    CK_MECHANISM_INFO info{};
    ASSERT_EQ(p11->C_GetMechanismInfo(1, kOffered[i].type, &info), CKR_OK);
    EXPECT_EQ(info.ulMinKeySize, 512u);
    EXPECT_EQ(info.ulMaxKeySize, 2048u);
    EXPECT_EQ(info.flags, kOffered[i].flags) << std::hex << kOffered[i].type;
  }
  CK_MECHANISM_INFO info{};
  // Three kinds of absent mechanism: RSA signing with a digest that isn't offered, a number from
  // the vendor-defined range, which starts at 0x80000000, and a block cipher.
  EXPECT_EQ(p11->C_GetMechanismInfo(1, CKM_MD5_RSA_PKCS, &info), CKR_MECHANISM_INVALID);
  EXPECT_EQ(p11->C_GetMechanismInfo(1, 0x80000024, &info), CKR_MECHANISM_INVALID);
  EXPECT_EQ(p11->C_GetMechanismInfo(1, CKM_AES_CBC, &info), CKR_MECHANISM_INVALID);
  // Slot 2 exists but holds no token, while 0 is no slot at all, hence the different answers.
  EXPECT_EQ(p11->C_GetMechanismInfo(2, CKM_RSA_PKCS, &info), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(p11->C_GetMechanismList(0, nullptr, &count), CKR_SLOT_ID_INVALID);
}

INSTANTIATE_TEST_SUITE_P(Cases, Mechanisms,
                         ::testing::Values(MechanismCase{"BothCiphers", 1, 1}, MechanismCase{"Ssf33Only", 1, 0},
                                           MechanismCase{"RsaOnly", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace p11_test
