// SPDX-License-Identifier: Apache-2.0
// Finding, opening and identifying tokens on the virtual buses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "device/usb_tkr9k.h"
#include "virtual_token.h"

using tkr9k_test::ForeignClaim;
using tkr9k_test::VirtualToken;

namespace {

// Opens simulated tokens through CUSBTkr9k and checks which one is found, what its answer-to-reset
// leads to and how the interface is claimed meanwhile. Name builds the search name: a device file,
// optionally followed by a zero byte and a bus. Each test prepares a VirtualToken, changes its
// settings before calling the fixture's Open, and then looks at the result code, the device, the
// captured log or the token's trace.
std::vector<uint8_t> Name(const std::string& deviceFile, const std::string& bus = "", bool withBus = false) {
  std::vector<uint8_t> name(deviceFile.begin(), deviceFile.end());
  if (withBus) {
    name.push_back(0);
    name.insert(name.end(), bus.begin(), bus.end());
  }
  return name;
}

class UsbTransport : public ::testing::Test {
 protected:
  // The tests that look for log text need the library's errors on stderr. Repeating this for each
  // test is harmless, since the setup is done once per process.
  void SetUp() override { tkr9k_test::EnableLibraryLogOnStderr(); }

  // Opens a fresh device object and returns OpenDevice's result.
  uint32_t Open(const std::vector<uint8_t>& name) {
    // Replaces the device of an earlier call, so no row of a table inherits state from the one
    // before.
    device = std::make_unique<CUSBTkr9k>();
    return device->OpenDevice(name.data(), static_cast<uint32_t>(name.size()));
  }

  std::unique_ptr<CUSBTkr9k> device;
};

}  // namespace

TEST_F(UsbTransport, MatchesTokensByNamePrefixAcrossBuses) {
  // Bus A: token 005 (version 0x14), then an unrelated device named 003.
  // Bus B: token 003 (version 0x16).
  VirtualToken a(USBSIM_PERSONALISED, "005");
  // Built after a, so that bus A comes first in the search; the rows for "00" and the empty name
  // depend on this order.
  VirtualToken b(USBSIM_PERSONALISED, "003");
  a.Set("cos_version", 0x14);
  b.Set("cos_version", 0x16);
  ASSERT_EQ(usbsim_attach_device(a.Bus().c_str(), "003", 0x1234, 0x0401), 0);

  struct Case {
    std::vector<uint8_t> name;
    uint32_t result;
    uint8_t version;  // of the token opened
  };
  // One zero byte after the bus is accepted as a terminator, but tooLong below has a further
  // character after it and must match nothing.
  std::vector<uint8_t> withTerminator = Name("005", a.Bus(), true);
  withTerminator.push_back(0);
  std::vector<uint8_t> tooLong = withTerminator;
  tooLong.push_back('x');
  const Case cases[] = {
      {Name("003"), TR_OK, 0x16},  // the unrelated 003 on bus A is skipped
      {Name("005", a.Bus(), true), TR_OK, 0x14},
      {Name("003", b.Bus(), true), TR_OK, 0x16},
      {Name("003", a.Bus(), true), TR_TOKEN_NOT_PRESENT, 0},
      {Name("00"), TR_OK, 0x14},  // first token in bus order
      {Name(""), TR_OK, 0x14},
      {withTerminator, TR_OK, 0x14},
      {tooLong, TR_TOKEN_NOT_PRESENT, 0},
      {Name("007"), TR_TOKEN_NOT_PRESENT, 0},
  };
  for (const Case& c : cases) {
    const std::string label(c.name.begin(), c.name.end());
    EXPECT_EQ(Open(c.name), c.result) << label;
    if (c.result == TR_OK) {
      EXPECT_EQ(device->CosVersion(), c.version) << label;
    }
  }
  // This device was attached directly, so no VirtualToken destructor detaches it. The loop uses
  // EXPECT, which does not return early and skip this line.
  usbsim_detach(a.Bus().c_str(), "003");
}

TEST_F(UsbTransport, VersionByteSetsCipherChunkSize) {
  VirtualToken token;
  const struct {
    long version;
    // The limit lies between 0x14 and 0x15. The rows 0x80 and 0xFF show that the version is
    // compared as unsigned: as signed bytes they would be negative and give 96.
    uint8_t chunk;
  } cases[] = {{0x14, 96}, {0x15, 240}, {0x00, 96}, {0x80, 240}, {0xFF, 240}};
  for (const auto& c : cases) {
    token.Set("cos_version", c.version);
    ASSERT_EQ(Open(token.DeviceName()), TR_OK);
    // The chunk size is a global, not a member of the device, so it reflects the token opened
    // last.
    EXPECT_EQ(g_ucMaxApduDataSize.load(), c.chunk) << c.version;
  }
}

TEST_F(UsbTransport, RefusesAnswerToResetOfWrongLength) {
  VirtualToken token;
  const struct {
    long atrLength;
    uint32_t result;
    const char* log;
  } cases[] = {
      {16, TR_TOKEN_NOT_RECOGNIZED, "Get ATR error len : 16"},
      {17, TR_OK, nullptr},
      {18, TR_TOKEN_NOT_RECOGNIZED, "Get ATR error len : 18"},
  };
  for (const auto& c : cases) {
    token.Set("atr_length", c.atrLength);
    // Each capture must be ended by GetCapturedStderr before the next one starts, so the check
    // between them is an EXPECT, which does not leave the loop.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Open(token.DeviceName()), c.result) << c.atrLength;
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.log != nullptr) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

TEST_F(UsbTransport, HostileAnswerToResetRepliesFailCleanly) {
  VirtualToken token;
  for (long hostile : {1, 2, 3}) {
    token.Set("atr_reply", hostile);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Open(token.DeviceName()), TR_TOKEN_NOT_RECOGNIZED) << hostile;
    const std::string log = testing::internal::GetCapturedStderr();
    // A wrong length gives the same result code, so only the log text tells that reading the
    // answer failed.
    EXPECT_NE(log.find("Get ATR error rv : 00000005"), std::string::npos) << log;
  }
}

TEST_F(UsbTransport, ReadsAnswerToResetIntoBothAreas) {
  VirtualToken token;
  token.Set("cos_version", 0x23);
  token.Set("auto_claim", 1);  // the primitive runs outside OpenDevice's claim here
  ASSERT_EQ(Open(token.DeviceName()), TR_OK);
  _TSP_TOKEN_ID_INFO info{};
  ASSERT_EQ(device->im_GetATR(&info), TR_OK);
  EXPECT_EQ(info.ucFirstLen, 17);
  EXPECT_EQ(info.ucSecondLen, 17);
  // Byte 7 of the answer, counted from 0, carries the version that CosVersion reports.
  EXPECT_EQ(info.abFirst[7], 0x23);
  EXPECT_EQ(0, memcmp(info.abFirst, info.abSecond, 17));
  EXPECT_EQ(device->CosVersion(), 0x23);
  EXPECT_EQ(device->im_GetATR(nullptr), TR_BUFFER_TOO_SMALL);

  device->CloseDevice();
  // The same valid buffer worked before, so the refusal comes from the closed device.
  EXPECT_EQ(device->im_GetATR(&info), TR_DEVICE_ERROR);
}

TEST_F(UsbTransport, ClaimsTheInterfaceAroundTheAnswerToReset) {
  VirtualToken token;
  ASSERT_EQ(Open(token.DeviceName()), TR_OK);
  // The closing release shows that OpenDevice does not keep the interface claimed once it has
  // returned.
  EXPECT_EQ(token.TakeTrace(), (std::vector<std::string>{"+ claim 0", "> ATR", "< 3B0F0000544B5215393030300001020304",
                                                         "~ timeout write 20000 read 20000", "- release 0"}));
}

// Another handle holds the interface for an exchange of its own: opening
// waits for it instead of reading the answer-to-reset without a claim.
TEST_F(UsbTransport, OpeningWaitsWhileAnotherHandleHoldsTheInterface) {
  VirtualToken token;
  ForeignClaim other(token);
  // launch::async is needed: a deferred call would run only at get(), and the wait for the busy
  // line below would never end.
  std::future<uint32_t> opened = std::async(std::launch::async, [&] { return Open(token.DeviceName()); });
  // Releasing before the opener has met the claim would test nothing. The wait also uses up the
  // trace to this line, including the other handle's own claim.
  token.WaitForTraceLine("! claim 0 busy");
  other.Release();
  EXPECT_EQ(opened.get(), TR_OK);
  // The other handle's release may be traced after the claim it made possible.
  std::vector<std::string> trace = token.TakeTrace();
  // How often the opener retries depends on timing, so busy lines are dropped whatever their
  // number.
  trace.erase(std::remove(trace.begin(), trace.end(), "! claim 0 busy"), trace.end());
  const auto otherRelease = std::find(trace.begin(), trace.end(), "- release 0");
  // Erasing at end() would be undefined, hence ASSERT. Both releases have the same text, so
  // removing the first found leaves the expected list in either order.
  ASSERT_NE(otherRelease, trace.end());
  trace.erase(otherRelease);
  EXPECT_EQ(trace, (std::vector<std::string>{"+ claim 0", "> ATR", "< 3B0F0000544B5215393030300001020304",
                                             "~ timeout write 20000 read 20000", "- release 0"}));
}
