// SPDX-License-Identifier: Apache-2.0
// The data areas in memory, command by command.
#include "memory_card.h"

#include <algorithm>
#include <cstring>

#include "usbsim_control.h"

namespace p11_test {

namespace {

// The most one command carries: a transfer of 600 bytes takes three, of 224, 224 and 152 bytes.
constexpr uint32_t kChunk = 224;
constexpr uint16_t kAreaFids[] = {0xA001, 0xA002};

}  // namespace

MemoryCard::MemoryCard(uint32_t publicSize, uint32_t privateSize)
    : m_areas{std::vector<uint8_t>(publicSize, 0), std::vector<uint8_t>(privateSize, 0)} {}

// The content is a copy, so later writes to this card do not reach the state file.
MemoryCard MemoryCard::Of(const std::string& statePath) {
  MemoryCard card(0, 0);
  for (size_t area = 0; area < 2; ++area) {
    size_t len = 0;
    usbsim_read_file(statePath.c_str(), kAreaFids[area], nullptr, &len);
    card.m_areas[area].resize(len);
    usbsim_read_file(statePath.c_str(), kAreaFids[area], card.m_areas[area].data(), &len);
  }
  return card;
}

// A negative m_failAfter never fails. With 2, two commands succeed and all later ones are refused,
// uncounted, until it is set anew.
bool MemoryCard::Command() {
  if (m_failAfter == 0) return false;
  if (m_failAfter > 0) --m_failAfter;
  ++m_commands;
  return true;
}

CK_RV MemoryCard::Open(tkrvx::Area area) {
  if (m_open == static_cast<size_t>(area)) return CKR_OK;
  // The library selects the file twice: once for its size, once to open it.
  if (!Command() || !Command()) return CKR_DEVICE_REMOVED;
  // Set after both selects, so a failed Open leaves the previous area open.
  m_open = static_cast<size_t>(area);
  return CKR_OK;
}

CK_RV MemoryCard::Read(uint32_t offset, uint32_t len, uint8_t* data) {
  if (!m_open) return CKR_GENERAL_ERROR;
  const std::vector<uint8_t>& area = m_areas[*m_open];
  // Comparing the offset first keeps the subtraction from wrapping. With 256 bytes, offset 250 and
  // length 10, 6 is less than 10 and the read is refused before any command is counted.
  if (offset > area.size() || area.size() - offset < len) return CKR_DEVICE_ERROR;
  for (uint32_t done = 0; done < len; done += kChunk) {
    if (!Command()) return CKR_DEVICE_REMOVED;
    std::memcpy(data + done, area.data() + offset + done, std::min(kChunk, len - done));
  }
  return CKR_OK;
}

CK_RV MemoryCard::Write(uint32_t offset, uint32_t len, const uint8_t* data) {
  if (!m_open) return CKR_GENERAL_ERROR;
  std::vector<uint8_t>& area = m_areas[*m_open];
  if (offset > area.size() || area.size() - offset < len) return CKR_DEVICE_ERROR;
  // Each command lands whole or not at all, as on the card.
  for (uint32_t done = 0; done < len; done += kChunk) {
    // A failure here leaves the earlier chunks written and the rest as it was.
    if (!Command()) return CKR_DEVICE_REMOVED;
    std::memcpy(area.data() + offset + done, data + done, std::min(kChunk, len - done));
  }
  return CKR_OK;
}

CK_RV MemoryCard::WriteKey(uint32_t, uint32_t, const void*) {
  // Dropped even if the command then fails, so the next Open pays for its two selects again.
  m_open.reset();
  return Command() ? CKR_OK : CKR_DEVICE_REMOVED;
}

}  // namespace p11_test
