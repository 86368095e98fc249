// SPDX-License-Identifier: Apache-2.0
// One card command and its reply, as the card operations of the device class
// send them: the record is wiped after use (it may carry PIN digests or keys),
// and the reply is only trusted up to the bytes that actually arrived. The
// commands themselves are built in command_builders.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "device/usb_tkr9k.h"

namespace card {

class CCommand {
 public:
  CCommand(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2);
  ~CCommand();
  CCommand(CCommand&& other) noexcept;
  CCommand(const CCommand&) = delete;
  CCommand& operator=(const CCommand&) = delete;

  // Appends to the data field. Bytes that would take it past 255 are not
  // added; the command is marked and Send refuses it (status 69 88, no traffic).
  CCommand& Append(const uint8_t* bytes, size_t count);
  CCommand& Append(std::initializer_list<uint8_t> bytes);
  CCommand& Le(uint8_t le);
  // False once an Append did not fit.
  [[nodiscard]] bool fits() const { return m_fits; }

  const CUSBTkr9k::APDU& apdu() const { return m_apdu; }

 private:
  CUSBTkr9k::APDU m_apdu;
  bool m_fits = true;
};

// Response data and status of one command; wiped when it goes out of scope.
struct CReply {
  static constexpr uint32_t kCapacity = 300;

  ~CReply();
  bool ok() const { return sw == CUSBTkr9k::kSwSuccess; }

  uint16_t sw = CUSBTkr9k::kSwExchangeFailed;
  uint32_t length = 0;  // response data bytes, status word excluded
  uint8_t data[kCapacity] = {};
};

// A command that did not fit is not sent: the reply says 69 88.
void Send(CUSBTkr9k& device, const CCommand& command, CReply& reply, uint32_t timeoutMs = CUSBTkr9k::kCommandTimeoutMs);
// Protected with a MAC (kMac) or also encrypted (kEncryptMac) under key.
void SendProtected(CUSBTkr9k& device, const CCommand& command, const uint8_t* key, int keyLen,
                   CUSBTkr9k::ProtectionMode mode, CReply& reply);

}  // namespace card
