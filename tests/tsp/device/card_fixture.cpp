#include "card_fixture.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace card_test {

namespace {
constexpr uint8_t kDeviceName[] = {'0', '0', '3', 0, '0', '0', '1'};
}

std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string PinDigestHex(const std::string& pin) {
  uint8_t digest[16];
  unsigned int length = 0;
  EVP_Digest(pin.data(), pin.size(), digest, &length, EVP_md5(), nullptr);
  for (uint8_t& byte : digest) {
    if (byte == 0xFF) byte = 0xFE;
  }
  return Hex(digest, sizeof digest);
}

void CardTest::SetUp() {
  char pattern[] = "/tmp/tsp_card_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  m_dir = pattern;
  m_state = m_dir + "/token.state";
  m_trace = m_dir + "/apdu.trace";
  usbsim_clear_buses();
  ASSERT_EQ(usbsim_set_trace_file(m_trace.c_str()), 0) << usbsim_last_error();
}

void CardTest::TearDown() {
  if (m_handle != nullptr) {
    EXPECT_EQ(TSPFinalize(m_handle), TR_OK);
  }
  usbsim_set_trace_file(nullptr);
  usbsim_clear_buses();
  std::filesystem::remove_all(m_dir);
}

void CardTest::CreateToken(usbsim_layout layout, const usbsim_personalisation* options) {
  ASSERT_EQ(usbsim_state_create(m_state.c_str(), layout, options), 0) << usbsim_last_error();
  ASSERT_EQ(usbsim_attach_token("001", "003", m_state.c_str()), 0) << usbsim_last_error();
}

void CardTest::Setting(const char* name, long value) {
  ASSERT_EQ(usbsim_set_setting(m_state.c_str(), name, value), 0) << usbsim_last_error();
}

void CardTest::Open() {
  TSP_FUNCTION* functions = nullptr;
  _TSP_LIB_INFO* info = nullptr;
  ASSERT_EQ(TSPGetLibInfo(&functions, &info), TR_OK);
  ASSERT_EQ(TSPInitialize(&m_handle, 0, kDeviceName, sizeof kDeviceName), TR_OK);
}

void CardTest::StartInApp() {
  CreateToken(USBSIM_PERSONALISED);
  Open();
  ASSERT_EQ(TSPChangeToPKIApp(m_handle), TR_OK);
  ClearTrace();
}

std::vector<std::string> CardTest::TraceLines() const {
  std::vector<std::string> lines;
  std::ifstream trace(m_trace);
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> CardTest::Commands() const {
  const std::vector<std::string> lines = TraceLines();
  std::vector<std::string> commands;
  for (size_t i = m_traceMark; i < lines.size(); ++i) {
    if (lines[i].rfind("> ", 0) == 0 && lines[i] != "> ATR") commands.push_back(lines[i].substr(2));
  }
  return commands;
}

std::vector<std::string> CardTest::CommandsWithoutChallenges() const {
  std::vector<std::string> commands;
  for (const std::string& command : Commands()) {
    if (command != "0084000008") commands.push_back(command);
  }
  return commands;
}

void CardTest::ClearTrace() { m_traceMark = TraceLines().size(); }

uint32_t CardTest::VerifyUserPin(const std::string& pin) {
  return TSPVerifyPin(m_handle, 0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<uint32_t>(pin.size()));
}

uint32_t CardTest::Property(uint32_t id, std::vector<uint8_t>& value, uint32_t capacity) {
  value.assign(capacity, 0xCC);
  uint32_t size = capacity;
  const uint32_t rv = TSPGetProperty(m_handle, id, value.data(), &size);
  if (rv == TR_OK) value.resize(size);
  return rv;
}

std::vector<uint8_t> CardTest::ReadCardFile(uint16_t fid) const {
  std::vector<uint8_t> data(8192);
  size_t length = data.size();
  if (usbsim_read_file(m_state.c_str(), fid, data.data(), &length) != 0) return {};
  data.resize(length);
  return data;
}

}  // namespace card_test
