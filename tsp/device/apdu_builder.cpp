// SPDX-License-Identifier: Apache-2.0
// Turns an APDU record into command bytes, plain or protected with a MAC under
// a fresh card challenge, optionally with the data field encrypted first.
#include <openssl/crypto.h>

#include <cstring>

#include "device/command_builders.h"
#include "device/usb_tkr9k.h"
#include "support/des.h"
#include "support/msglog.h"
#include "support/secure_buffer.h"

namespace {

constexpr size_t kP3 = 4;
constexpr size_t kDataOffset = 5;
constexpr int kMacLength = 4;
constexpr int kSingleDesKeyLength = 8;
constexpr int kTripleDesKeyLength = 16;

bool IsSupportedKeyLength(int keyLen) { return keyLen == kSingleDesKeyLength || keyLen == kTripleDesKeyLength; }

// Header, then Lc and the data when there are data, then Le when it is set.
// Returns the plain command length.
int WritePlainCommand(const CUSBTkr9k::APDU& apdu, uint8_t* out) {
  out[0] = apdu.CLA;
  out[1] = apdu.INS;
  out[2] = apdu.P1;
  out[3] = apdu.P2;
  int len = kDataOffset;
  if (apdu.Lc != 0) {
    out[kP3] = apdu.Lc;
    std::memcpy(out + kDataOffset, apdu.data, apdu.Lc);
    len += apdu.Lc;
  }
  if (apdu.Le != 0) {
    if (apdu.Lc != 0) {
      out[len++] = apdu.Le;
    } else {
      out[kP3] = apdu.Le;
    }
  }
  return len;
}

// Encrypts the Lc byte and the data in place from offset 5 and sets P3 to the
// encrypted field's length. When Lc + 1 is already a multiple of 8 the cipher
// adds no padding, yet P3 still counts a further 8 bytes, which stay zero.
bool EncryptDataField(uint8_t* out, uint8_t lc, const uint8_t* key, int keyLen) {
  const int plainLen = lc + 1;
  const int fieldLen = (plainLen & ~7) + 8;
  if (fieldLen + kMacLength > 0xFF) return false;
  CSecureBuffer<uint8_t[256]> plain;
  std::memcpy(plain.bytes, out + kP3, plainLen);
  const int result = keyLen == kSingleDesKeyLength ? DesEnc(out + kDataOffset, plain.bytes, plainLen, key)
                                                   : TripleDesEnc(out + kDataOffset, plain.bytes, plainLen, key);
  if (result == 0) return false;
  out[kP3] = static_cast<uint8_t>(fieldLen);
  return true;
}

}  // namespace

int CUSBTkr9k::im_BuildAPDU(APDU apdu, uint8_t* out, const uint8_t* key, int keyLen, uint8_t mode) {
  std::memset(out, 0, kCommandBufferSize);
  int len = 0;
  switch (mode) {
    case kPlain: len = WritePlainCommand(apdu, out); break;
    case kMac:
    case kEncryptMac:
      if (!IsSupportedKeyLength(keyLen)) {
        TKR9K_LOG_ERROR("im_BuildAPDU: no MAC with a key of %d bytes", keyLen);
        break;
      }
      WritePlainCommand(apdu, out);
      if (mode == kEncryptMac && !EncryptDataField(out, apdu.Lc, key, keyLen)) {
        TKR9K_LOG_ERROR("im_BuildAPDU: cannot encrypt %u data bytes", apdu.Lc);
        break;
      }
      len = im_AppendMac(out, key, keyLen);
      break;
    default: TKR9K_LOG_ERROR("im_BuildAPDU: protection mode %u is not supported", mode); break;
  }
  OPENSSL_cleanse(&apdu, sizeof apdu);
  return len;
}

int CUSBTkr9k::im_AppendMac(uint8_t* out, const uint8_t* key, int keyLen) {
  const int p3 = out[kP3] + kMacLength;
  TKR9K_CHECK(p3 > 0xFF, 0, "im_BuildAPDU: %d bytes with MAC exceed one command", p3);
  out[kP3] = static_cast<uint8_t>(p3);

  card::CReply reply;
  card::Send(*this, card::GetChallenge(), reply);
  TKR9K_CHECK(!reply.ok(), 0, "im_BuildAPDU: GET CHALLENGE answered 0x%04X", reply.sw);
  // The initial vector is exactly the card's 8 bytes; any other reply is no challenge.
  uint8_t challenge[8];
  TKR9K_CHECK(reply.length != sizeof challenge, 0, "im_BuildAPDU: GET CHALLENGE gave %u bytes instead of 8",
              static_cast<unsigned>(reply.length));
  std::memcpy(challenge, reply.data, sizeof challenge);
  uint8_t mac[kMacLength];
  const int macOk = keyLen == kSingleDesKeyLength ? mac_des(key, challenge, out, mac, p3 + 1)
                                                  : mac_3des(key, challenge, out, mac, p3 + 1);
  TKR9K_CHECK(macOk == 0, 0, "im_BuildAPDU: MAC over %d bytes failed", p3 + 1);
  std::memcpy(out + p3 + 1, mac, kMacLength);
  return p3 + kDataOffset;
}
