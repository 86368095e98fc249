// SPDX-License-Identifier: Apache-2.0
// Handle lookup and argument checks of the exported entries: the checks come
// before any card traffic, in the documented order, each with its log line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interface/tkr9ktsp.h"
#include "virtual_token.h"

using tkr9k_test::VirtualToken;

namespace {

using Call = std::function<uint32_t(TSP_HANDLE)>;

const uint8_t kPin[] = {'1', '2', '3', '4'};
// Shared scratch space: the same 64 bytes serve as input in some calls and as output in others, so
// no test may rely on their contents.
uint8_t g_buffer[64];
// Starts at 64 rather than 0 so that the calls taking a length by pointer get past a zero-length
// check; the "GenRandom null buffer" case needs this to reach the check on the buffer.
uint32_t g_length = sizeof g_buffer;
_TSP_PUBLIC_KEY g_publicKey{};
_TSP_FILE_INFO g_fileInfo{};

// Every entry that takes a handle, with harmless arguments.
const std::vector<std::pair<const char*, Call>>& HandleEntries() {
  static const std::vector<std::pair<const char*, Call>> entries = {
      {"TSPFinalize", [](TSP_HANDLE h) { return TSPFinalize(h); }},
      {"TSPInitPin", [](TSP_HANDLE h) { return TSPInitPin(h, kPin, 4, kPin, 4); }},
      {"TSPChangePin", [](TSP_HANDLE h) { return TSPChangePin(h, 0, kPin, 4, kPin, 4); }},
      {"TSPVerifyPin", [](TSP_HANDLE h) { return TSPVerifyPin(h, 0, kPin, 4); }},
      {"TSPGetProperty", [](TSP_HANDLE h) { return TSPGetProperty(h, 12, nullptr, &g_length); }},
      {"TSPSetProperty", [](TSP_HANDLE h) { return TSPSetProperty(h, 3, g_buffer, 32); }},
      {"TSPLockToken", [](TSP_HANDLE h) { return TSPLockToken(h); }},
      {"TSPUnlockToken", [](TSP_HANDLE h) { return TSPUnlockToken(h); }},
      {"TSPChangeToPKIApp", [](TSP_HANDLE h) { return TSPChangeToPKIApp(h); }},
      {"TSPOpenFile", [](TSP_HANDLE h) { return TSPOpenFile(h, 2, &g_fileInfo); }},
      {"TSPReadBinary", [](TSP_HANDLE h) { return TSPReadBinary(h, 0, &g_length, g_buffer); }},
      {"TSPWriteBinary", [](TSP_HANDLE h) { return TSPWriteBinary(h, 0, &g_length, g_buffer); }},
      {"TSPGenRandom", [](TSP_HANDLE h) { return TSPGenRandom(h, &g_length, g_buffer); }},
      {"TSPEncrypt", [](TSP_HANDLE h) { return TSPEncrypt(h, 1, TSP_MECH_SSF33, g_buffer, 16, nullptr, &g_length); }},
      {"TSPDecrypt", [](TSP_HANDLE h) { return TSPDecrypt(h, 1, TSP_MECH_SSF33, g_buffer, 16, nullptr, &g_length); }},
      {"TSPSign", [](TSP_HANDLE h) { return TSPSign(h, 0, TSP_MECH_RSA_PKCS, g_buffer, 20, nullptr, &g_length); }},
      {"TSPGenKeyPair",
       [](TSP_HANDLE h) {
         return TSPGenKeyPair(h, _TSP_KEY_PAIR_INDEX{0, 0}, &g_publicKey);
       }},
      {"TSPReadKey", [](TSP_HANDLE h) { return TSPReadKey(h, 0, TSP_KEY_RSA_PUBLIC, &g_publicKey); }},
      {"TSPWriteKey", [](TSP_HANDLE h) { return TSPWriteKey(h, 1, TSP_KEY_SSF33, g_buffer); }},
      {"TSPDirectCmd", [](TSP_HANDLE h) { return TSPDirectCmd(h, g_buffer, 5, nullptr, &g_length); }},
      {"TSPExtraCmd", [](TSP_HANDLE h) { return TSPExtraCmd(h); }},
  };
  return entries;
}

// Gives each test its own virtual token with one open handle. Tests pass calls to Logged to see
// their log lines and ask the token for its recorded commands to see whether a call got as far as
// the card.
class TspEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    tkr9k_test::EnableLibraryLogOnStderr();
    const std::vector<uint8_t> name = token.DeviceName();
    ASSERT_EQ(TSPInitialize(&handle, 0, name.data(), static_cast<uint32_t>(name.size())), TR_OK);
    // Drops the commands that opening the token caused, so that a later check for an empty list
    // speaks only about the calls made by the test body.
    token.TakeCommands();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when the ASSERT in SetUp fails, and the handle is then still
    // null. A test that finalises the handle itself must set it to null, or it would be closed
    // twice.
    if (handle != nullptr) TSPFinalize(handle);
  }

  // Runs a call with stderr captured; returns the log text.
  std::string Logged(const std::function<void()>& call) {
    // GoogleTest allows one stderr capture at a time, so calls to Logged must not be nested.
    // Failed EXPECTs inside the call are printed to stdout and therefore do not mix with the
    // captured log.
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr();
  }

  VirtualToken token;
  TSP_HANDLE handle = nullptr;
};

}  // namespace

// Covers three kinds of bad handle: the address of an unrelated variable, a handle that was valid
// until just now, and null. They must be told apart from live handles without a log line.
TEST_F(TspEntries, UnknownAndFinalisedHandlesAreNotPresent) {
  int notAToken = 0;
  // The old value is kept in a copy because the member is set to null below to keep TearDown from
  // closing it again.
  TSP_HANDLE finalised = handle;
  ASSERT_EQ(TSPFinalize(handle), TR_OK);
  handle = nullptr;
  for (TSP_HANDLE bad : {static_cast<TSP_HANDLE>(&notAToken), finalised, static_cast<TSP_HANDLE>(nullptr)}) {
    for (const auto& [name, call] : HandleEntries()) {
      const std::string log = Logged([&, call = call] { EXPECT_EQ(call(bad), TR_TOKEN_NOT_PRESENT) << name; });
      EXPECT_TRUE(log.empty()) << name << ": " << log;
    }
  }
  // Checked once after the loops: none of the listed entries may have sent a command for any of
  // the three handles.
  EXPECT_TRUE(token.TakeCommands().empty());
}

TEST_F(TspEntries, PlaceholderEntriesAnswerNotSupportedWithoutLookup) {
  for (auto entry :
       {TSPInitRoot, TSPResetStatus, TSPCreatePKIApp, TSPCreateFile, TSPCreatePKIAppEnd, TSPVerify, TSPGenKey}) {
    EXPECT_EQ(entry(nullptr), TR_NOT_SUPPORTED);
    EXPECT_EQ(entry(handle), TR_NOT_SUPPORTED);
  }
}

TEST_F(TspEntries, ArgumentChecksComeFirstWithTheirLogLines) {
  uint32_t zero = 0;
  const struct {
    const char* what;
    Call call;
    const char* log;  // nullptr: no log line
  } cases[] = {
      {"InitPin null SO PIN", [](TSP_HANDLE h) { return TSPInitPin(h, nullptr, 4, kPin, 4); }, "Invalid param!"},
      {"InitPin empty user PIN", [](TSP_HANDLE h) { return TSPInitPin(h, kPin, 4, kPin, 0); }, "Invalid param!"},
      {"ChangePin flag 3", [](TSP_HANDLE h) { return TSPChangePin(h, 3, kPin, 4, kPin, 4); },
       "Invalid Param (ulFlags)."},
      {"ChangePin old PIN", [](TSP_HANDLE h) { return TSPChangePin(h, 2, kPin, 0, nullptr, 0); },
       "Invalid Param(pOldPin/ulOldPinLen)."},
      {"ChangePin new PIN", [](TSP_HANDLE h) { return TSPChangePin(h, 1, kPin, 4, nullptr, 4); },
       "Invalid Param(pNewPin/ulNewPinLen)."},
      {"VerifyPin flag 2", [](TSP_HANDLE h) { return TSPVerifyPin(h, 2, nullptr, 0); }, "Invalid Param(ulFlags)."},
      {"VerifyPin PIN", [](TSP_HANDLE h) { return TSPVerifyPin(h, 1, kPin, 0); }, "Invalid Param(pPin/ulPin)."},
      {"GenRandom null length", [](TSP_HANDLE h) { return TSPGenRandom(h, nullptr, g_buffer); },
       "Invalid Param(pulRandLen)."},
      {"GenRandom zero length", [&zero](TSP_HANDLE h) { return TSPGenRandom(h, &zero, nullptr); },
       "Invalid Param(pulRandLen)."},
      {"GenRandom null buffer", [](TSP_HANDLE h) { return TSPGenRandom(h, &g_length, nullptr); },
       "Invalid Param(pRandData)."},
      {"Decrypt no input", [](TSP_HANDLE h) { return TSPDecrypt(h, 0, 1, g_buffer, 0, g_buffer, &g_length); },
       "Invalid Param(pEncData/ulEncDataLen)."},
      {"Sign no data", [](TSP_HANDLE h) { return TSPSign(h, 0, 1, nullptr, 20, g_buffer, &g_length); },
       "Invalid Param(pData/ulDataLen)."},
      {"GenKeyPair no key",
       [](TSP_HANDLE h) {
         return TSPGenKeyPair(h, _TSP_KEY_PAIR_INDEX{0, 0}, nullptr);
       },
       "Invalid Param(pBuffer1)."},
      {"ReadKey index 10", [](TSP_HANDLE h) { return TSPReadKey(h, 10, 2, nullptr); }, "Invalid Key Index(10)."},
      {"ReadKey type 2", [](TSP_HANDLE h) { return TSPReadKey(h, 9, 2, nullptr); },
       "Drumvex TSP only can read RSA public key!"},
      {"ReadKey no key", [](TSP_HANDLE h) { return TSPReadKey(h, 9, 1, nullptr); }, nullptr},
      {"WriteKey type 3", [](TSP_HANDLE h) { return TSPWriteKey(h, 0, 3, g_buffer); },
       "Invalid Param(ulKeyType = 0x00000003)"},
      {"ExtraCmd", [](TSP_HANDLE h) { return TSPExtraCmd(h); }, "Not support!"},
  };
  for (const auto& c : cases) {
    const std::string log = Logged([&] { EXPECT_EQ(c.call(handle), TR_ARGUMENTS_BAD) << c.what; });
    if (c.log != nullptr) {
      EXPECT_NE(log.find(std::string("ERR: >> ") + c.log), std::string::npos) << c.what << ": " << log;
    } else {
      EXPECT_TRUE(log.empty()) << c.what << ": " << log;
    }
  }
  EXPECT_TRUE(token.TakeCommands().empty());
}

// Flag 2 is refused by TSPVerifyPin and flag 3 by TSPChangePin in the table above, so 2 is the
// highest flag tried that passes here. The card decides the actual result, hence the test only
// rules out an argument error.
TEST_F(TspEntries, ChangePinAcceptsUnblockFlagThatVerifyPinRefuses) {
  const std::string log = Logged([&] { EXPECT_NE(TSPChangePin(handle, 2, kPin, 4, kPin, 4), TR_ARGUMENTS_BAD); });
  EXPECT_EQ(log.find("Invalid Param"), std::string::npos) << log;
}

// A null output buffer asks for the size. The answer is the input length, 48, and length starts at
// 0 to prove that the call wrote it.
TEST_F(TspEntries, DecryptSizeQueryNeedsNoCard) {
  uint32_t length = 0;
  EXPECT_EQ(TSPDecrypt(handle, 0, TSP_MECH_RSA_PKCS, g_buffer, 48, nullptr, &length), TR_OK);
  EXPECT_EQ(length, 48u);
  EXPECT_TRUE(token.TakeCommands().empty());
}
