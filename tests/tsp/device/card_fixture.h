// SPDX-License-Identifier: Apache-2.0
// A virtual token opened through the TSP entries the way a PKCS#11 module
// opens it, with the APDU trace at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/usb_tkr9k.h"
#include "interface/tkr9ktsp.h"
#include "virtual_token.h"

namespace card_test {

using tkr9k_test::Bytes;
using tkr9k_test::Hex;

// The PIN digest the card expects: MD5 with 0xFF turned into 0xFE.
std::string PinDigestHex(const std::string& pin);

inline constexpr char kUserPin[] = "1234";
inline constexpr char kSoPin[] = "12345678";

class CardTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // A fresh token; settings can be changed before Open.
  void CreateToken(usbsim_layout layout, const usbsim_personalisation* options = nullptr);
  void Setting(const char* name, long value);
  // TSPGetLibInfo, then TSPInitialize on the token.
  void Open();
  // A personalised token, opened, in the PKI application, trace cleared.
  void StartInApp();
  // One more handle of the token, as another user of it opens one; null when
  // it could not be opened.
  TSP_HANDLE OpenAnother() const;

  // Command APDUs (hex) the card received since the last ClearTrace.
  std::vector<std::string> Commands();
  // The same without the GET CHALLENGE commands that precede protected ones.
  std::vector<std::string> CommandsWithoutChallenges();
  void ClearTrace();
  // Raw trace lines (claims, timeouts, refusals too) since the last ClearTrace or Trace.
  std::vector<std::string> Trace();

  CUSBTkr9k& Device() { return *static_cast<CUSBTkr9k*>(m_handle); }
  const std::string& StatePath() const { return m_token->StatePath(); }
  uint32_t VerifyUserPin(const std::string& pin);
  uint32_t Property(uint32_t id, std::vector<uint8_t>& value, uint32_t capacity);
  std::vector<uint8_t> ReadCardFile(uint16_t fid) const;

  TSP_HANDLE m_handle = nullptr;

 private:
  std::unique_ptr<tkr9k_test::VirtualToken> m_token;
  std::vector<std::string> m_commands;
};

}  // namespace card_test
