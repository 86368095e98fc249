// SPDX-License-Identifier: Apache-2.0
// Two data areas in memory behind the object store's card interface, cut into
// the card's 224-byte commands and counting them, with a pulled token after a
// given number of commands. Also reads a virtual token's areas as they are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/card_io.h"

namespace p11_test {

class MemoryCard final : public tkrvx::CardIo {
 public:
  MemoryCard(uint32_t publicSize, uint32_t privateSize);
  // The areas of a virtual token's state file, read past the card's PIN checks.
  static MemoryCard Of(const std::string& statePath);

  CK_RV Open(tkrvx::Area area) override;
  CK_RV Read(uint32_t offset, uint32_t len, uint8_t* data) override;
  CK_RV Write(uint32_t offset, uint32_t len, const uint8_t* data) override;
  CK_RV WriteKey(uint32_t keyIndex, uint32_t keyType, const void* key) override;

  std::vector<uint8_t>& Bytes(tkrvx::Area area) { return m_areas[static_cast<size_t>(area)]; }
  // Every command from now on fails once this many more have run; -1: never.
  void FailAfter(long commands) { m_failAfter = commands; }
  // Commands sent (an open counts as the library's two SELECTs).
  long Commands() const { return m_commands; }
  // As the module's card sequence: an area is opened once in it.
  void EndSequence() { m_open.reset(); }

 private:
  bool Command();

  std::array<std::vector<uint8_t>, 2> m_areas;
  std::optional<size_t> m_open;
  long m_failAfter = -1;
  long m_commands = 0;
};

}  // namespace p11_test
