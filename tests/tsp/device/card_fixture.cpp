// SPDX-License-Identifier: Apache-2.0
#include "card_fixture.h"

#include <openssl/evp.h>

namespace card_test {

// Builds a simulated token, opens it through the TSP calls and gives the tests helpers to watch
// and query it. CreateToken has to come first, since the other helpers go through m_token, and
// Open then fills m_handle for the calls that follow. Commands taken from the token are collected
// in m_commands until ClearTrace, so a test may ask for them repeatedly.
std::string PinDigestHex(const std::string& pin) {
  uint8_t digest[16];
  unsigned int length = 0;
  EVP_Digest(pin.data(), pin.size(), digest, &length, EVP_md5(), nullptr);
  for (uint8_t& byte : digest) {
    if (byte == 0xFF) byte = 0xFE;
  }
  return Hex(digest, sizeof digest);
}

// Finalizes the handle if one was opened. The token is a member and is destroyed only after this,
// so it outlives its handle.
void CardTest::TearDown() {
  if (m_handle != nullptr) {
    EXPECT_EQ(TSPFinalize(m_handle), TR_OK);
  }
}

// Given options, the card state at the token's path is created from them, which has to happen
// before Open.
void CardTest::CreateToken(usbsim_layout layout, const usbsim_personalisation* options) {
  m_token = std::make_unique<tkr9k_test::VirtualToken>(layout);
  if (options != nullptr) {
    ASSERT_EQ(usbsim_state_create(StatePath().c_str(), layout, options), 0) << usbsim_last_error();
  }
}

void CardTest::Setting(const char* name, long value) { m_token->Set(name, value); }

void CardTest::Open() {
  TSP_FUNCTION* functions = nullptr;
  _TSP_LIB_INFO* info = nullptr;
  ASSERT_EQ(TSPGetLibInfo(&functions, &info), TR_OK);
  const std::vector<uint8_t> name = m_token->DeviceName();
  ASSERT_EQ(TSPInitialize(&m_handle, 0, name.data(), static_cast<uint32_t>(name.size())), TR_OK);
}

void CardTest::StartInApp() {
  CreateToken(USBSIM_PERSONALISED);
  Open();
  ASSERT_EQ(TSPChangeToPKIApp(m_handle), TR_OK);
  ClearTrace();
}

// Reports failure by null instead of an assertion, so it also works in a forked child. The caller
// must finalize the handle.
TSP_HANDLE CardTest::OpenAnother() const {
  const std::vector<uint8_t> name = m_token->DeviceName();
  TSP_HANDLE handle = nullptr;
  return TSPInitialize(&handle, 0, name.data(), static_cast<uint32_t>(name.size())) == TR_OK ? handle : nullptr;
}

// Moves newly received commands to the end of the collected list and returns the whole list, so a
// second call does not lose what the first one saw.
std::vector<std::string> CardTest::Commands() {
  const std::vector<std::string> recent = m_token->TakeCommands();
  m_commands.insert(m_commands.end(), recent.begin(), recent.end());
  return m_commands;
}

std::vector<std::string> CardTest::CommandsWithoutChallenges() {
  std::vector<std::string> commands;
  for (const std::string& command : Commands()) {
    if (command != "0084000008") commands.push_back(command);
  }
  return commands;
}

void CardTest::ClearTrace() {
  // Commands not fetched yet must be discarded too, or they would turn up in the next call of
  // Commands.
  m_token->TakeCommands();
  m_commands.clear();
}

std::vector<std::string> CardTest::Trace() { return m_token->TakeTrace(); }

uint32_t CardTest::VerifyUserPin(const std::string& pin) {
  return TSPVerifyPin(m_handle, 0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<uint32_t>(pin.size()));
}

uint32_t CardTest::Property(uint32_t id, std::vector<uint8_t>& value, uint32_t capacity) {
  // The filler makes bytes that the call did not write recognizable. On success the vector is cut
  // to the reported size; on failure it keeps its full capacity.
  value.assign(capacity, 0xCC);
  uint32_t size = capacity;
  const uint32_t rv = TSPGetProperty(m_handle, id, value.data(), &size);
  if (rv == TR_OK) value.resize(size);
  return rv;
}

// Reads a file from the simulator's state rather than through the handle, so it adds no APDU and
// leaves the selection alone. The result is empty if the read fails, and the buffer holds up to
// 8192 bytes.
std::vector<uint8_t> CardTest::ReadCardFile(uint16_t fid) const {
  std::vector<uint8_t> data(8192);
  size_t length = data.size();
  if (usbsim_read_file(StatePath().c_str(), fid, data.data(), &length) != 0) return {};
  data.resize(length);
  return data;
}

}  // namespace card_test
