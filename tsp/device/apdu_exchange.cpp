// Command exchanges over the bulk endpoints: one framed transfer pair, GET
// RESPONSE chaining, interface claiming and the status word.
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "device/usb_frame.h"
#include "device/usb_tkr9k.h"
#include "support/msglog.h"

namespace {

constexpr uint8_t kSw1MoreData = 0x61;
// A card never needs more than a handful of GET RESPONSE rounds to fill the
// exchange buffer; a device that keeps answering 61 xx is broken.
constexpr int kMaxGetResponseRounds = 16;
constexpr size_t kTransmitBufferSize = 300;

uint16_t StatusWord(const uint8_t* payload, size_t len) {
  return static_cast<uint16_t>(payload[len - 2] << 8 | payload[len - 1]);
}

// Frame buffers may carry PIN digests and key records; they are wiped when freed.
struct Wiped {
  size_t size;
  void operator()(uint8_t* p) const {
    OPENSSL_cleanse(p, size);
    delete[] p;
  }
};
using WipedBuffer = std::unique_ptr<uint8_t[], Wiped>;

WipedBuffer AllocateWiped(size_t size) { return WipedBuffer(new (std::nothrow) uint8_t[size], Wiped{size}); }

}  // namespace

bool CUSBTkr9k::im_TxFrame(const uint8_t* apdu, uint16_t apduLen, uint8_t* resp, uint16_t capacity,
                           uint16_t* payloadLen, uint32_t timeoutMs) {
  WipedBuffer send = AllocateWiped(usb_frame::kHeaderSize + apduLen + 1);
  WipedBuffer receive = AllocateWiped(static_cast<size_t>(capacity) + usb_frame::kHeaderSize + 1);
  if (!send || !receive) return false;

  const int frameLen = static_cast<int>(usb_frame::BuildCommand(usb_frame::kTypeCommand, apdu, apduLen, send.get()));
  const int timeout = static_cast<int>(timeoutMs);
  if (usb_bulk_write(m_device, usb_frame::kEndpointOut, reinterpret_cast<char*>(send.get()), frameLen, timeout) !=
      frameLen) {
    TKR9K_LOG_ERROR("send APDU : %s; errno : %d", usb_strerror(), errno);
    return false;
  }
  const int receiveSize = capacity + static_cast<int>(usb_frame::kHeaderSize) + 1;
  const int received =
      usb_bulk_read(m_device, usb_frame::kEndpointIn, reinterpret_cast<char*>(receive.get()), receiveSize, timeout);
  if (received <= static_cast<int>(usb_frame::kHeaderSize)) {
    TKR9K_LOG_ERROR("receive data : %s; errno : %d", usb_strerror(), errno);
    return false;
  }
  uint16_t len = 0;
  const uint8_t* payload = usb_frame::ReplyPayload(receive.get(), received, &len);
  if (payload == nullptr) {
    TKR9K_LOG_ERROR("receive data : reply declares more payload than the %d bytes received", received);
    return false;
  }
  if (len > capacity || len < 2) return false;
  std::memcpy(resp, payload, len);
  *payloadLen = len;
  return true;
}

void CUSBTkr9k::im_TxAPDU(const uint8_t* apdu, uint16_t apduLen, uint8_t* resp, uint16_t* respLen,
                          uint32_t timeoutMs) {
  const uint16_t capacity = *respLen;
  *respLen = 0;
  if (m_device == nullptr) return;

  uint8_t getResponse[5] = {0x00, 0xC0, 0x00, 0x00, 0x00};
  const uint8_t* command = apdu;
  uint16_t commandLen = apduLen;
  uint16_t total = 0;
  for (int round = 0;; ++round) {
    uint16_t got = 0;
    if (!im_TxFrame(command, commandLen, resp + total, static_cast<uint16_t>(capacity - total), &got, timeoutMs))
      return;
    total = static_cast<uint16_t>(total + got);
    if (resp[total - 2] != kSw1MoreData) break;
    if (round == kMaxGetResponseRounds) {
      TKR9K_LOG_ERROR("im_TxAPDU: still 61 xx after %d GET RESPONSE rounds", kMaxGetResponseRounds);
      return;
    }
    // The next piece is written over the 61 xx status.
    const uint8_t sw2 = resp[total - 1];
    getResponse[4] = sw2 != 0 ? sw2 : 0x80;
    total = static_cast<uint16_t>(total - 2);
    command = getResponse;
    commandLen = sizeof getResponse;
  }
  *respLen = total;
}

uint16_t CUSBTkr9k::im_Transmit(const uint8_t* apdu, int apduLen, uint8_t* data, uint32_t* dataLen,
                                uint32_t timeoutMs) {
  uint8_t buffer[kTransmitBufferSize] = {};
  uint16_t received = sizeof buffer;
  if (apduLen < 0 || apduLen > 0xFFFF - static_cast<int>(usb_frame::kHeaderSize) || m_device == nullptr) {
    received = 0;
  } else {
    usb_claim_interface(m_device, usb_frame::kInterface);
    im_TxAPDU(apdu, static_cast<uint16_t>(apduLen), buffer, &received, timeoutMs);
    usb_release_interface(m_device, usb_frame::kInterface);
  }
  if (received < 2) {
    *dataLen = 0;
    return kSwExchangeFailed;
  }
  const uint16_t sw = StatusWord(buffer, received);
  const uint32_t responseLen = received - 2u;
  if (responseLen != 0 && data != nullptr && *dataLen >= responseLen) std::memcpy(data, buffer, responseLen);
  *dataLen = responseLen;
  OPENSSL_cleanse(buffer, received);
  return sw;
}

uint16_t CUSBTkr9k::TransmitAPDU(APDU apdu, const uint8_t* key, int keyLen, uint8_t mode, uint8_t* data,
                                 uint32_t* dataLen, uint32_t timeoutMs) {
  uint8_t command[kCommandBufferSize];
  const int commandLen = im_BuildAPDU(apdu, command, key, keyLen, mode);
  OPENSSL_cleanse(&apdu, sizeof apdu);
  if (commandLen == 0) {
    *dataLen = 0;
    return kSwBuildFailed;
  }
  const uint16_t sw = im_Transmit(command, commandLen, data, dataLen, timeoutMs);
  OPENSSL_cleanse(command, sizeof command);
  return sw;
}

uint32_t CUSBTkr9k::TransmitAPDU(const uint8_t* apdu, uint32_t apduLen, uint8_t* resp, uint32_t* respLen) {
  if (*respLen < 2) {
    *respLen = 256;
    return TR_BUFFER_TOO_SMALL;
  }
  const uint32_t capacity = *respLen - 2;
  uint32_t dataLen = capacity;
  const int len = apduLen > 0xFFFF ? -1 : static_cast<int>(apduLen);
  const uint16_t sw = im_Transmit(apdu, len, resp, &dataLen, 0);
  if (sw == kSwExchangeFailed) {
    *respLen = 0;
    return TR_DEVICE_ERROR;
  }
  if (dataLen > capacity) {
    *respLen = dataLen + 2;
    return TR_BUFFER_TOO_SMALL;
  }
  resp[dataLen] = static_cast<uint8_t>(sw >> 8);
  resp[dataLen + 1] = static_cast<uint8_t>(sw);
  *respLen = dataLen + 2;
  return TR_OK;
}
