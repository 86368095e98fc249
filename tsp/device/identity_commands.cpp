// SPDX-License-Identifier: Apache-2.0
// Random numbers and the token's identity: serial number, OEM id, card
// operating system version and answer-to-reset. None needs the PKI application.
#include <algorithm>
#include <cstring>

#include "device/command_builders.h"
#include "device/usb_tkr9k.h"
#include "support/msglog.h"

using card::CReply;

namespace {

constexpr uint32_t kChallengeSize = 8;
constexpr uint32_t kSerialSize = 8;
constexpr uint32_t kOemIdSize = 4;

}  // namespace

uint32_t CUSBTkr9k::GenRandom(uint32_t* pulLen, uint8_t* buf) {
  TKR9K_CHECK(pulLen == nullptr || *pulLen == 0, TR_ARGUMENTS_BAD, "Invalid Param(pulRandomLen).");
  TKR9K_CHECK(buf == nullptr, TR_ARGUMENTS_BAD, "Invalid Param(pRandom).");
  TKR9K_TRY(cmd_GenRandom(buf, *pulLen), "cmd_GenRandom failed! rv = 0x%x");
  return TR_OK;
}

uint32_t CUSBTkr9k::cmd_GenRandom(uint8_t* buf, uint32_t len) {
  uint32_t done = 0;
  // Each challenge yields 8 bytes, and the last one is cut to what is still needed: 20 bytes take
  // three commands giving 8, 8 and 4. If one fails, the bytes gathered so far stay in buf, so its
  // content must not be used after an error.
  while (done < len) {
    CReply reply;
    card::Send(*this, card::GetChallenge(), reply);
    if (!reply.ok() || reply.length < kChallengeSize) return TR_DEVICE_ERROR;
    const uint32_t part = std::min(kChallengeSize, len - done);
    std::memcpy(buf + done, reply.data, part);
    done += part;
  }
  return TR_OK;
}

uint32_t CUSBTkr9k::GetSerialNumber(uint8_t* serial, uint32_t* pulLen) {
  TKR9K_TRY(cmd_GetSerialNumber(serial, pulLen), "cmd_GetSerialNumber failed! rv = 0x%x");
  return TR_OK;
}

uint32_t CUSBTkr9k::cmd_GetSerialNumber(uint8_t* serial, uint32_t* pulLen) {
  const uint32_t rv = im_GetSerialNumber(serial);
  // The length is a pure output and may be null. It is set only on success, and the serial buffer
  // must always have room for 8 bytes.
  if (rv == TR_OK && pulLen != nullptr) *pulLen = kSerialSize;
  return rv;
}

uint32_t CUSBTkr9k::im_GetSerialNumber(uint8_t* serial) {
  CReply reply;
  card::Send(*this, card::GetSerialNumber(), reply);
  TKR9K_CHECK(!reply.ok() || reply.length < kSerialSize, TR_DEVICE_ERROR, "GetTokenHID failed!(0x%04X)", reply.sw);
  std::memcpy(serial, reply.data, kSerialSize);
  return TR_OK;
}

uint32_t CUSBTkr9k::GetOEMID(uint8_t* oemId) {
  CReply reply;
  card::Send(*this, card::GetOemId(), reply);
  if (reply.sw == card::kSwInsNotSupported) {
    // The card operating system predates OEM ids.
    TKR9K_LOG_ERROR("The COS Version is old!");
    std::memset(oemId, 0, kOemIdSize);
    return TR_OK;
  }
  TKR9K_CHECK(!reply.ok() || reply.length != kOemIdSize, TR_DEVICE_ERROR, "Can not get OEM ID of this Token!");
  std::memcpy(oemId, reply.data, kOemIdSize);
  return TR_OK;
}

uint32_t CUSBTkr9k::SetOEMID(const uint8_t* oemId) {
  CReply reply;
  card::SendProtected(*this, card::SetOemId(oemId), tc, sizeof tc, kMac, reply);
  TKR9K_CHECK(!reply.ok() && reply.sw != card::kSwInsNotSupported, TR_DEVICE_ERROR,
              "Can not set OEM ID of this Token!");
  // The card operating system predates OEM ids; the id stays as it was.
  if (reply.sw == card::kSwInsNotSupported) TKR9K_LOG_ERROR("The COS Version is old!");
  return TR_OK;
}

uint32_t CUSBTkr9k::GetCOSVersion(uint8_t* version) {
  const uint8_t v = CosVersion();
  if (v == 0) return TR_NOT_SUPPORTED;
  // The version byte holds the major number in its high half and the minor in its low half, and
  // the pair is written twice: 0x23 becomes 2, 3, 2, 3.
  const uint8_t major = v / 16;
  const uint8_t minor = v % 16;
  const uint8_t bytes[4] = {major, minor, major, minor};
  std::memcpy(version, bytes, sizeof bytes);
  return TR_OK;
}

// Both halves of the result receive the same answer-to-reset. The copies always fill the whole
// fields, so the length members tell how many bytes count.
uint32_t CUSBTkr9k::cmd_GetTokenID(_TSP_TOKEN_ID_INFO* info) {
  info->ucFirstLen = m_atrLen;
  std::memcpy(info->abFirst, m_atr, sizeof info->abFirst);
  info->ucSecondLen = m_atrLen;
  std::memcpy(info->abSecond, m_atr, sizeof info->abSecond);
  return TR_OK;
}
