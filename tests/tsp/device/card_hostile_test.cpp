// SPDX-License-Identifier: Apache-2.0
// Replies that lie about their lengths or never end must give clean failures
// (the sanitizer build checks that nothing is read or written out of bounds).
#include "card_fixture.h"

namespace card_test {
namespace {

// Sets up a working token with a key and a logged-in user, then makes the simulator's replies
// misbehave and checks which error each TSP call returns. The order matters: the setup needs
// proper replies, so the fault is switched on only afterwards. ReadKey and SignSomething supply
// buffers large enough for the key, so that an error comes from the reply and not from the
// caller's arguments.
class HostileTest : public CardTest {
 protected:
  // A token with a generated key 0, in the application, user logged in.
  void StartWithKey() {
    StartInApp();
    ASSERT_EQ(VerifyUserPin(kUserPin), TR_OK);
    _TSP_PUBLIC_KEY key{1024, 0, nullptr, nullptr};
    ASSERT_EQ(TSPGenKeyPair(m_handle, _TSP_KEY_PAIR_INDEX{0, 0}, &key), TR_OK);
  }
  uint32_t ReadKey() {
    // A 1024-bit modulus takes 128 bytes, so 256 cannot be the cause of a failure.
    uint8_t n[256];
    uint8_t e[8];
    _TSP_PUBLIC_KEY key{sizeof n, sizeof e, n, e};
    return TSPReadKey(m_handle, 0, TSP_KEY_RSA_PUBLIC, &key);
  }
  uint32_t SignSomething() {
    const uint8_t data[20] = {1, 2, 3};
    uint8_t signature[256];
    uint32_t length = sizeof signature;
    return TSPSign(m_handle, 0, TSP_MECH_RSA_PKCS, data, sizeof data, signature, &length);
  }
};

// Both modes must make every use of the public key fail: reading it, asking for its sizes, signing
// and decrypting.
TEST_F(HostileTest, PublicKeyRecordLongerThanTheReply) {
  StartWithKey();
  for (long mode : {1L, 2L}) {
    SCOPED_TRACE(mode);
    Setting("pubkey_overlong", mode);
    EXPECT_EQ(ReadKey(), TR_DEVICE_ERROR);
    // With null buffers the call only asks for sizes, and even those must not be reported from a
    // bad record.
    _TSP_PUBLIC_KEY sizes{};
    EXPECT_EQ(TSPReadKey(m_handle, 0, TSP_KEY_RSA_PUBLIC, &sizes), TR_DEVICE_ERROR);
    EXPECT_EQ(SignSomething(), TR_KEY_SIZE_RANGE);
    // 128 bytes is the right input length for a 1024-bit key, so the refusal does not come from
    // the length.
    uint8_t in[128] = {};
    uint8_t out[128];
    uint32_t length = sizeof out;
    EXPECT_EQ(TSPDecrypt(m_handle, 0, TSP_MECH_RSA_PKCS, in, sizeof in, out, &length), TR_ARGUMENTS_BAD);
  }
}

struct HostileCase {
  const char* setting;
  long value;
};

class BrokenRepliesTest : public HostileTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(BrokenRepliesTest, EveryOperationFailsCleanly) {
  StartWithKey();
  _TSP_FILE_INFO info{};
  // The area is opened while replies are still good; otherwise the read and write below would fail
  // merely for want of an open area.
  ASSERT_EQ(TSPOpenFile(m_handle, 2, &info), TR_OK);
  Setting(GetParam().setting, GetParam().value);

  uint8_t data[600];
  uint32_t length = sizeof data;
  EXPECT_EQ(TSPReadBinary(m_handle, 0, &length, data), TR_READ_FILE_FAILED);
  EXPECT_EQ(TSPWriteBinary(m_handle, 0, &length, data), TR_WRITE_FILE_FAILED);
  // The PIN is the right one: a broken reply to the verification is reported with the same code as
  // a wrong PIN.
  EXPECT_EQ(VerifyUserPin(kUserPin), TR_PIN_INCORRECT);
  EXPECT_EQ(ReadKey(), TR_DEVICE_ERROR);
  EXPECT_EQ(SignSomething(), TR_KEY_SIZE_RANGE);
  length = 16;
  EXPECT_EQ(TSPGenRandom(m_handle, &length, data), TR_GEN_RANDOM_FAILED);
  length = 32;
  // Input and output are separate halves of the first 64 bytes, so they do not overlap.
  EXPECT_EQ(TSPEncrypt(m_handle, 10, TSP_MECH_SSF33, data, 32, data + 32, &length), TR_DEVICE_ERROR);

  std::vector<uint8_t> value;
  // These three properties need an answer from the card and so fail, unlike those below.
  EXPECT_EQ(Property(3, value, 32), TR_DEVICE_ERROR);
  EXPECT_EQ(Property(2, value, 8), TR_DEVICE_ERROR);
  EXPECT_EQ(Property(14, value, 4), TR_DEVICE_ERROR);
  EXPECT_EQ(Property(4, value, 130), TR_OK);  // kept from opening
  ASSERT_EQ(Property(7, value, 8), TR_OK);    // the counters held stay
  EXPECT_EQ(Hex(value.data(), 4), "05050303");
  ASSERT_EQ(Property(13, value, 224), TR_OK);
  EXPECT_EQ(value.size(), 96u);  // no cipher passes its self test
}

// Each row runs the whole test on a fresh token, so the faults do not add up.
INSTANTIATE_TEST_SUITE_P(Replies, BrokenRepliesTest,
                         ::testing::Values(HostileCase{"declared_extra", 1}, HostileCase{"declared_extra", 300},
                                           HostileCase{"sw6100_forever", 1}, HostileCase{"fail_after", 0}));

}  // namespace
}  // namespace card_test
