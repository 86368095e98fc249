// Turns an APDU record into command bytes, plain or protected with a MAC under
// a fresh card challenge, optionally with the data field encrypted first.
#include <openssl/crypto.h>

#include <cstring>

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
    case kPlain:
      len = WritePlainCommand(apdu, out);
      break;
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
    default:
      TKR9K_LOG_ERROR("im_BuildAPDU: protection mode %u is not supported", mode);
      break;
  }
  OPENSSL_cleanse(&apdu, sizeof apdu);
  return len;
}

int CUSBTkr9k::im_AppendMac(uint8_t* out, const uint8_t* key, int keyLen) {
  const int p3 = out[kP3] + kMacLength;
  if (p3 > 0xFF) {
    TKR9K_LOG_ERROR("im_BuildAPDU: %d bytes with MAC exceed one command", p3);
    return 0;
  }
  out[kP3] = static_cast<uint8_t>(p3);

  static const uint8_t kGetChallenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  uint8_t challenge[8];
  std::memset(challenge, 0x11, sizeof challenge);
  uint32_t challengeLen = sizeof challenge;
  const uint16_t sw = im_Transmit(kGetChallenge, sizeof kGetChallenge, challenge, &challengeLen, kCommandTimeoutMs);
  if (sw != kSwSuccess) {
    TKR9K_LOG_ERROR("im_BuildAPDU: GET CHALLENGE answered 0x%04X", sw);
    return 0;
  }
  // Fewer bytes would leave part of the preset in the initial vector.
  if (challengeLen != sizeof challenge) {
    TKR9K_LOG_ERROR("im_BuildAPDU: GET CHALLENGE gave %u bytes instead of 8", static_cast<unsigned>(challengeLen));
    return 0;
  }
  uint8_t mac[kMacLength];
  const int macOk = keyLen == kSingleDesKeyLength ? mac_des(key, challenge, out, mac, p3 + 1)
                                                  : mac_3des(key, challenge, out, mac, p3 + 1);
  if (macOk == 0) {
    TKR9K_LOG_ERROR("im_BuildAPDU: MAC over %d bytes failed", p3 + 1);
    return 0;
  }
  std::memcpy(out + p3 + 1, mac, kMacLength);
  return p3 + kDataOffset;
}
