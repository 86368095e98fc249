// SPDX-License-Identifier: Apache-2.0
// Command exchanges over the bulk endpoints: one framed transfer pair, GET
// RESPONSE chaining, interface claiming and the status word.
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>

#include "device/interface_claim.h"
#include "device/usb_frame.h"
#include "device/usb_tkr9k.h"
#include "support/msglog.h"
#include "support/secure_buffer.h"

namespace {

constexpr uint8_t kSw1MoreData = 0x61;
// A card never needs more than a handful of GET RESPONSE rounds to fill the
// exchange buffer; a device that keeps answering 61 xx is broken.
constexpr int kMaxGetResponseRounds = 16;
constexpr size_t kTransmitBufferSize = 300;
constexpr uint8_t kInsSelect = 0xA4;
constexpr uint8_t kInsCreateFile = 0xE0;
constexpr uint8_t kInsDeleteFile = 0xEE;
constexpr uint8_t kInsVerify = 0x20;

// The caller must have checked that len is at least 2. The bytes 90 00 at the end give 0x9000.
uint16_t StatusWord(const uint8_t* payload, size_t len) {
  return static_cast<uint16_t>(payload[len - 2] << 8 | payload[len - 1]);
}

}  // namespace

bool CUSBTkr9k::im_TxFrame(const uint8_t* apdu, uint16_t apduLen, uint8_t* resp, uint16_t capacity,
                           uint16_t* payloadLen, uint32_t timeoutMs) {
  // Frames may carry PIN digests and key records.
  CSecureBuffer<uint8_t[]> send(usb_frame::kHeaderSize + apduLen + 1);
  CSecureBuffer<uint8_t[]> receive(static_cast<size_t>(capacity) + usb_frame::kHeaderSize + 1);
  if (send.bytes == nullptr || receive.bytes == nullptr) return false;

  const int frameLen = static_cast<int>(usb_frame::BuildCommand(usb_frame::kTypeCommand, apdu, apduLen, send.bytes));
  const int timeout = static_cast<int>(timeoutMs);
  const int written =
      usb_bulk_write(m_device, usb_frame::kEndpointOut, reinterpret_cast<char*>(send.bytes), frameLen, timeout);
  TKR9K_CHECK(written != frameLen, false, "send APDU : %s; errno : %d", usb_strerror(), errno);
  const int receiveSize = capacity + static_cast<int>(usb_frame::kHeaderSize) + 1;
  const int received =
      usb_bulk_read(m_device, usb_frame::kEndpointIn, reinterpret_cast<char*>(receive.bytes), receiveSize, timeout);
  TKR9K_CHECK(received <= static_cast<int>(usb_frame::kHeaderSize), false, "receive data : %s; errno : %d",
              usb_strerror(), errno);
  uint16_t len = 0;
  const uint8_t* payload = usb_frame::ReplyPayload(receive.bytes, received, &len);
  TKR9K_CHECK(payload == nullptr, false, "receive data : reply declares more payload than the %d bytes received",
              received);
  if (len > capacity || len < 2) return false;
  std::memcpy(resp, payload, len);
  *payloadLen = len;
  return true;
}

void CUSBTkr9k::im_TxAPDU(const uint8_t* apdu, uint16_t apduLen, uint8_t* resp, uint16_t* respLen, uint32_t timeoutMs) {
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
  // The response may be decrypted data.
  CSecureBuffer<uint8_t[kTransmitBufferSize]> buffer;
  uint16_t received = sizeof buffer.bytes;
  if (apduLen < 0 || apduLen > 0xFFFF - static_cast<int>(usb_frame::kHeaderSize) || m_device == nullptr) {
    received = 0;
  } else {
    // The write and the read of one exchange, and its GET RESPONSE rounds, stay together.
    const CCardSequence exchange(*this);
    // A command without a limit of its own waits for the interface as long as any other.
    const CInterfaceClaim claim(m_device, timeoutMs != 0 ? timeoutMs : kCommandTimeoutMs);
    if (claim.held()) {
      im_TxAPDU(apdu, static_cast<uint16_t>(apduLen), buffer.bytes, &received, timeoutMs);
    } else {
      received = 0;
    }
  }
  if (received < 2) {
    *dataLen = 0;
    return kSwExchangeFailed;
  }
  const uint16_t sw = StatusWord(buffer.bytes, received);
  const uint32_t responseLen = received - 2u;
  if (responseLen != 0 && data != nullptr && *dataLen >= responseLen) std::memcpy(data, buffer.bytes, responseLen);
  *dataLen = responseLen;
  return sw;
}

uint16_t CUSBTkr9k::TransmitAPDU(APDU apdu, const uint8_t* key, int keyLen, uint8_t mode, uint8_t* data,
                                 uint32_t* dataLen, uint32_t timeoutMs) {
  // A protected command and the challenge its MAC was computed with go together.
  const CCardSequence sequence(*this);
  CSecureBuffer<uint8_t[kCommandBufferSize]> command;
  const int commandLen = im_BuildAPDU(apdu, command.bytes, key, keyLen, mode);
  // The record is wiped before the exchange, so the fields that im_NoteSelection needs afterwards
  // are saved here.
  const uint8_t ins = apdu.INS;
  const uint8_t p1 = apdu.P1;
  const uint8_t lc = apdu.Lc;
  const uint8_t fid[2] = {apdu.data[0], apdu.data[1]};
  OPENSSL_cleanse(&apdu, sizeof apdu);
  // The command was not sent, so the remembered selection is left as it is.
  if (commandLen == 0) {
    *dataLen = 0;
    return kSwBuildFailed;
  }
  const uint16_t sw = im_Transmit(command.bytes, commandLen, data, dataLen, timeoutMs);
  im_NoteSelection(ins, p1, lc, fid, sw);
  return sw;
}

void CUSBTkr9k::im_NoteSelection(uint8_t ins, uint8_t p1, uint8_t lc, const uint8_t* data, uint16_t sw) {
  if (ins == kInsSelect) {
    const bool byFileId = p1 == 0x00 && lc == 2 && sw == kSwSuccess;
    im_SelectionChanged(byFileId ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0);
  } else if (ins == kInsCreateFile || ins == kInsDeleteFile) {
    im_SelectionChanged(0);
  }
}

void CUSBTkr9k::im_SelectionChanged(uint16_t fid) {
  m_selectedFid = fid;
  m_selectionCountKnown = m_sequenceLock.AdvanceCounter(&m_selectionCount) == our_test_namespace::kMutexOk;
}

bool CUSBTkr9k::im_StillSelected(uint16_t fid) const {
  uint32_t count = 0;
  return fid != 0 && fid == m_selectedFid && m_selectionCountKnown &&
         m_sequenceLock.ReadCounter(&count) == our_test_namespace::kMutexOk && count == m_selectionCount;
}

uint32_t CUSBTkr9k::TransmitAPDU(const uint8_t* apdu, uint32_t apduLen, uint8_t* resp, uint32_t* respLen) {
  if (*respLen < 2) {
    *respLen = 256;
    return TR_BUFFER_TOO_SMALL;
  }
  const uint32_t capacity = *respLen - 2;
  uint32_t dataLen = capacity;
  const int len = apduLen > 0xFFFF ? -1 : static_cast<int>(apduLen);
  const CCardSequence sequence(*this);
  // A raw command may select anything; a VERIFY, which callers send to ask a
  // PIN's state, is known to leave the selection alone.
  if (apduLen < 4 || apdu[1] != kInsVerify) im_SelectionChanged(0);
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
