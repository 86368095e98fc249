// SPDX-License-Identifier: Apache-2.0
// Card replies that are well framed and answer 90 00 but carry fewer (or more)
// bytes than the command asked for: every operation fails instead of copying
// bytes that never arrived.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "interface/tkr9ktsp.h"
#include "scripted_usb.h"

namespace {

// The fifteen bytes after 3B 0F; byte 5 is the card version (0x15).
const char kAtrRest[] = "0000544B5215393030300001020304";
// A 512-bit public key record: 45 03 e.. 4E 82 00 40 n..
const std::string kPublicKey =
    "4503010001"
    "4E820040" +
    std::string(128, '7') + "9000";

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The answer-to-reset, then each reply with its length byte.
void StartScript(const std::vector<std::string>& replies, std::vector<uint8_t>& script) {
  script = Bytes(kAtrRest);
  for (const std::string& reply : replies) {
    const std::vector<uint8_t> payload = Bytes(reply);
    // The length is a single byte, so a payload may hold at most 255 bytes. "9000" is stored as 02
    // 90 00.
    script.push_back(static_cast<uint8_t>(payload.size()));
    script.insert(script.end(), payload.begin(), payload.end());
  }
  // The pointer is handed over after the last insert, since growing the vector can move its data.
  // The vector belongs to the caller, and both callers keep it until after TSPFinalize.
  scripted_usb::Reset(script.data(), script.size());
}

// One scripted exchange and the code it must end in. The payloads include their status bytes; the
// text in what also becomes the test name.
struct ReplyCase {
  const char* what;
  std::vector<std::string> replies;  // payloads after entering the application
  std::function<uint32_t(TSP_HANDLE)> call;
  uint32_t rv;
};

class ShortReplyTest : public ::testing::TestWithParam<ReplyCase> {};

// Despite the name, one row expects TR_OK: the 8-byte challenge is the control for the rows with
// 0, 7 and 9 bytes.
TEST_P(ShortReplyTest, FailsCleanly) {
  const ReplyCase& c = GetParam();
  std::vector<std::string> replies = {"9000"};  // SELECT of the application
  replies.insert(replies.end(), c.replies.begin(), c.replies.end());
  std::vector<uint8_t> script;
  StartScript(replies, script);
  TSP_HANDLE token = nullptr;
  ASSERT_EQ(TSPInitialize(&token, 0, scripted_usb::kDeviceName, sizeof scripted_usb::kDeviceName), TR_OK);
  ASSERT_EQ(TSPChangeToPKIApp(token), TR_OK);
  EXPECT_EQ(c.call(token), c.rv);
  TSPFinalize(token);
}

// A failed open gets its own code, so TR_READ_FILE_FAILED proves that the file was opened and the
// read itself failed. It asks for 16 bytes and the script supplies 8.
uint32_t ReadFile(TSP_HANDLE token) {
  _TSP_FILE_INFO info{};
  if (TSPOpenFile(token, 2, &info) != TR_OK) return TR_OPEN_FILE_FAILED;
  uint8_t data[16];
  uint32_t length = sizeof data;
  return TSPReadBinary(token, 0, &length, data);
}

// The buffer is larger than any reply scripted for it, so a failure comes from the missing bytes.
uint32_t Property(TSP_HANDLE token, uint32_t id) {
  uint8_t value[224];
  uint32_t size = sizeof value;
  return TSPGetProperty(token, id, value, &size);
}

uint32_t Random(TSP_HANDLE token) {
  uint8_t data[8];
  uint32_t length = sizeof data;
  return TSPGenRandom(token, &length, data);
}

// Both capacities exceed what the scripted records deliver. One record announces an exponent of
// 0xF0 bytes but brings 3, another a modulus of 0x80 bytes but brings 2.
uint32_t ReadKey(TSP_HANDLE token) {
  uint8_t n[256];
  uint8_t e[8];
  _TSP_PUBLIC_KEY key{sizeof n, sizeof e, n, e};
  return TSPReadKey(token, 0, TSP_KEY_RSA_PUBLIC, &key);
}

// The public key is read twice before the operation, which is why its row lists kPublicKey two
// times. The signature then has 31 bytes where the 512-bit key calls for 64.
uint32_t Sign(TSP_HANDLE token) {
  const uint8_t data[20] = {};
  uint8_t signature[256];
  uint32_t length = sizeof signature;
  return TSPSign(token, 0, TSP_MECH_RSA_X_509, data, sizeof data, signature, &length);
}

// The input is one block of the 64-byte modulus. The scripted plaintext has 65 bytes, one more
// than out can take.
uint32_t Decrypt(TSP_HANDLE token) {
  uint8_t in[64] = {};
  uint8_t out[64];
  uint32_t length = sizeof out;
  return TSPDecrypt(token, 0, TSP_MECH_RSA_X_509, in, sizeof in, out, &length);
}

// Encrypts in place. The card returns 16 bytes for 32, so half of the buffer would otherwise still
// be plaintext.
uint32_t Encrypt(TSP_HANDLE token) {
  uint8_t data[32] = {};
  uint32_t length = 32;
  return TSPEncrypt(token, 1, TSP_MECH_SSF33, data, 32, data, &length);
}

// Installs an SSF33 key: WRITE KEY, encrypted and MAC'ed under a fresh challenge.
uint32_t WriteSymmetricKey(TSP_HANDLE token) {
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Uses two replies, the challenge and then the status of the write.
  return TSPWriteKey(token, 1, TSP_KEY_SSF33, key);
}

// One block with PKCS#1 padding, from a 2-byte modulus.
uint32_t DecryptUnderTinyModulus(TSP_HANDLE token) {
  // The input is as long as the modulus, so it counts as a whole block. PKCS#1 padding takes 11
  // bytes, and 2 - 11 leaves no valid plaintext size.
  uint8_t in[2] = {};
  uint8_t out[64];
  uint32_t length = sizeof out;
  return TSPDecrypt(token, 0, TSP_MECH_RSA_PKCS, in, sizeof in, out, &length);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ShortReplyTest,
    ::testing::Values(
        ReplyCase{"READ BINARY short", {"10009000", "9000", "01020304050607089000"}, ReadFile, TR_READ_FILE_FAILED},
        ReplyCase{"label short",
                  {"9000", "9000", "414243449000"},
                  [](TSP_HANDLE t) { return Property(t, 3); },
                  TR_DEVICE_ERROR},
        ReplyCase{"serial short", {"112233449000"}, [](TSP_HANDLE t) { return Property(t, 2); }, TR_DEVICE_ERROR},
        ReplyCase{"OEM id short", {"1122339000"}, [](TSP_HANDLE t) { return Property(t, 14); }, TR_DEVICE_ERROR},
        ReplyCase{"challenge short", {"112233449000"}, Random, TR_GEN_RANDOM_FAILED},
        ReplyCase{"exponent beyond the reply", {"45F00100019000"}, ReadKey, TR_DEVICE_ERROR},
        ReplyCase{"modulus beyond the reply",
                  {"4503010001"
                   "4E820080"
                   "11229000"},
                  ReadKey,
                  TR_DEVICE_ERROR},
        ReplyCase{"record cut before the modulus", {"45030100014E9000"}, ReadKey, TR_DEVICE_ERROR},
        ReplyCase{
            "signature short", {kPublicKey, kPublicKey, "9000", std::string(62, '5') + "9000"}, Sign, TR_DEVICE_ERROR},
        ReplyCase{"plaintext long",
                  {kPublicKey, kPublicKey, kPublicKey, "9000", std::string(130, '5') + "9000"},
                  Decrypt,
                  TR_DEVICE_ERROR},
        ReplyCase{"cipher short", {std::string(32, 'A') + "9000"}, Encrypt, TR_DEVICE_ERROR},
        // The card would accept the command after any challenge reply; only 8 bytes may build it.
        ReplyCase{"challenge of 8 bytes", {"11223344556677889000", "9000"}, WriteSymmetricKey, TR_OK},
        ReplyCase{"challenge of 0 bytes", {"9000", "9000"}, WriteSymmetricKey, TR_DEVICE_ERROR},
        ReplyCase{"challenge of 7 bytes", {"112233445566779000", "9000"}, WriteSymmetricKey, TR_DEVICE_ERROR},
        ReplyCase{"challenge of 9 bytes", {"1122334455667788999000", "9000"}, WriteSymmetricKey, TR_DEVICE_ERROR},
        ReplyCase{"modulus under 64 bytes",
                  {"4503010001"
                   "4E820002"
                   "1122"
                   "9000"},
                  DecryptUnderTinyModulus,
                  TR_ARGUMENTS_BAD}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p != 0; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(CardReplies, PinCountersWithoutDataKeepTheValuesHeld) {
  std::vector<uint8_t> script;
  // The first reply answers the SELECT; the other two carry a status but no counter.
  StartScript({"9000", "9000", "9000"}, script);
  TSP_HANDLE token = nullptr;
  ASSERT_EQ(TSPInitialize(&token, 0, scripted_usb::kDeviceName, sizeof scripted_usb::kDeviceName), TR_OK);
  ASSERT_EQ(TSPChangeToPKIApp(token), TR_OK);
  uint8_t block[8];
  uint32_t size = sizeof block;
  ASSERT_EQ(TSPGetProperty(token, 7, block, &size), TR_OK);
  // The values are 5 of 5 for the SO PIN and 3 of 3 for the user PIN. The flags in the last four
  // bytes are not compared.
  EXPECT_EQ(std::vector<uint8_t>(block, block + 4), (std::vector<uint8_t>{5, 5, 3, 3}));
  TSPFinalize(token);
}

}  // namespace
