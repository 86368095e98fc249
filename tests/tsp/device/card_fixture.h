// A virtual token on the fake USB bus, opened through the TSP entries the way
// a PKCS#11 module opens it, with the APDU trace at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/usb_tkr9k.h"
#include "interface/tkr9ktsp.h"
#include "usbsim_control.h"

namespace card_test {

std::string Hex(const uint8_t* bytes, size_t count);
std::string Hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes(const std::string& hex);
// The PIN digest the card expects: MD5 with 0xFF turned into 0xFE.
std::string PinDigestHex(const std::string& pin);

inline constexpr char kUserPin[] = "1234";
inline constexpr char kSoPin[] = "12345678";

class CardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh token state; settings can be changed before Open.
  void CreateToken(usbsim_layout layout, const usbsim_personalisation* options = nullptr);
  void Setting(const char* name, long value);
  // TSPGetLibInfo, then TSPInitialize on the token.
  void Open();
  // A personalised token, opened, in the PKI application, trace cleared.
  void StartInApp();

  // Command APDUs (hex) the card received since the last ClearTrace.
  std::vector<std::string> Commands() const;
  // The same without the GET CHALLENGE commands that precede protected ones.
  std::vector<std::string> CommandsWithoutChallenges() const;
  void ClearTrace();

  CUSBTkr9k& Device() { return *static_cast<CUSBTkr9k*>(m_handle); }
  uint32_t VerifyUserPin(const std::string& pin);
  uint32_t Property(uint32_t id, std::vector<uint8_t>& value, uint32_t capacity);
  std::vector<uint8_t> ReadCardFile(uint16_t fid) const;

  std::string m_dir;
  std::string m_state;
  std::string m_trace;
  TSP_HANDLE m_handle = nullptr;

 private:
  std::vector<std::string> TraceLines() const;
  size_t m_traceMark = 0;
};

}  // namespace card_test
