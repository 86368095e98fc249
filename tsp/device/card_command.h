// One card command and its reply, as the card operations of the device class
// send them: the record is wiped after use (it may carry PIN digests or keys),
// and the reply is only trusted up to the bytes that actually arrived.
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
  CCommand(const CCommand&) = delete;
  CCommand& operator=(const CCommand&) = delete;

  // Appends to the data field; false (record unchanged) when it would pass 255 bytes.
  bool Append(const uint8_t* bytes, size_t count);
  bool Append(std::initializer_list<uint8_t> bytes);
  CCommand& Le(uint8_t le);

  const CUSBTkr9k::APDU& apdu() const { return m_apdu; }

 private:
  CUSBTkr9k::APDU m_apdu;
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

void Send(CUSBTkr9k& device, const CCommand& command, CReply& reply,
          uint32_t timeoutMs = CUSBTkr9k::kCommandTimeoutMs);
// Protected with a MAC (kMac) or also encrypted (kEncryptMac) under key.
void SendProtected(CUSBTkr9k& device, const CCommand& command, const uint8_t* key, int keyLen,
                   CUSBTkr9k::ProtectionMode mode, CReply& reply);

}  // namespace card
