// SPDX-License-Identifier: Apache-2.0
// User and SO PINs: the card only ever sees their digests. The device object
// mirrors the card's retry counters and PIN state in its PIN information block.
#include <openssl/evp.h>

#include <cstring>

#include "device/command_builders.h"
#include "device/pin_digest.h"
#include "device/usb_tkr9k.h"
#include "support/msglog.h"
#include "support/secure_buffer.h"

using card::CCommand;
using card::CReply;

namespace {

// These references are also the record numbers under which cmd_CreatePKIApp stores the two PIN
// digests.
constexpr uint8_t kUserRef = 0;
constexpr uint8_t kSoRef = 1;
// Must match the third byte of the PIN records appended by cmd_CreatePKIApp, or im_WriteKeyUpdate
// would address a different record.
constexpr uint8_t kPinKeyType = 0x8B;
constexpr uint32_t kFailedLogin = 0x00000001;

// The PIN information fields and flag bits that belong to one PIN reference.
struct PinState {
  // A reference into the PinInfo passed to StateOf, so assigning to it changes the device's block
  // directly; the other members are plain values.
  uint8_t& left;
  uint8_t triesAfterSuccess;
  uint32_t countLow;
  uint32_t finalTry;
  uint32_t locked;
  const char* blockedText;
};

// The SO flag bits are the user bits shifted left by four. The tries of 3 and 5 are fixed figures
// used after a success, until GetPinInfo reads the real counters from the card.
PinState StateOf(CUSBTkr9k::PinInfo& info, uint8_t ref) {
  if (ref == kUserRef) {
    return {info.ucUserTriesLeft, 3, 0x00010000, 0x00020000, 0x00040000, "User Pin Verifycation blocked!"};
  }
  return {info.ucSOTriesLeft, 5, 0x00100000, 0x00200000, 0x00400000, "SO Pin Verifycation blocked!"};
}

enum class PinCommand { kVerify, kChange };

// Mirrors a VERIFY or CHANGE REFERENCE DATA status in the PIN information
// block; the two commands treat the last tries differently.
uint32_t ApplyPinStatus(CUSBTkr9k::PinInfo& info, uint8_t ref, uint16_t sw, PinCommand command) {
  PinState pin = StateOf(info, ref);
  const bool verify = command == PinCommand::kVerify;
  // Zero for a PIN change, so the code below can OR it in unconditionally while only VERIFY raises
  // the failed-login bit.
  const uint32_t failed = verify ? kFailedLogin : 0;
  uint32_t& flags = info.ulFlags;

  if (sw == CUSBTkr9k::kSwSuccess) {
    flags &= ~(pin.finalTry | pin.locked | pin.countLow);
    pin.left = pin.triesAfterSuccess;
    return TR_OK;
  }
  // The ISO 7816 status for a blocked PIN. It carries no counter, so the tries left are set to 0
  // here.
  if (sw == 0x6983) {
    flags = (flags & ~(pin.countLow | pin.finalTry)) | pin.locked | failed;
    pin.left = 0;
    TKR9K_LOG_ERROR("%s", pin.blockedText);
    return TR_PIN_LOCKED;
  }
  // Status 63 Cx carries the tries left in its last four bits: 63 C2 means two more, 63 C0 means
  // that this failure used up the last one.
  if ((sw & 0xFFF0) == 0x63C0) {
    const uint8_t left = sw & 0x0F;
    pin.left = left;
    flags |= failed;
    if (left == 0) {
      // A PIN change also clears the final-try bit here, whereas VERIFY leaves it as it was.
      flags = (flags & ~(pin.countLow | (verify ? 0 : pin.finalTry))) | pin.locked;
      return TR_PIN_LOCKED;
    }
    if (left == 1) {
      // For the user PIN, 63 C1 leaves 0x00030000 set among the PIN bits after VERIFY, but only
      // 0x00020000 after a change.
      flags = verify ? (flags & ~pin.locked) | pin.countLow | pin.finalTry
                     : (flags & ~(pin.countLow | pin.locked)) | pin.finalTry;
      return TR_PIN_INCORRECT;
    }
    // With two or more tries left, only the count-low bit remains of the three.
    flags = (flags & ~(pin.finalTry | pin.locked)) | pin.countLow;
    return TR_PIN_INCORRECT;
  }
  // Other statuses say nothing about the tries left, so the information block keeps its values and
  // only the log differs.
  if (!verify) {
    TKR9K_LOG_ERROR("VerifyPinChange() failed!");
  } else if (ref == kUserRef) {
    TKR9K_LOG_ERROR("VerifyPin()!");
  } else {
    TKR9K_LOG_ERROR("VerifyPin() with 0x%04X!", sw);
  }
  return TR_PIN_INCORRECT;
}

}  // namespace

void CUSBTkr9k::im_GetPkiPin(const uint8_t* pin, uint32_t len, uint8_t digest[16]) {
  // Gives EVP_Digest a valid address when pin is null; the length is then 0, so a null PIN yields
  // the same digest as an empty one.
  static const uint8_t kNothing = 0;
  unsigned int digestLen = 0;
  if (EVP_Digest(pin ? pin : &kNothing, pin ? len : 0, digest, &digestLen, EVP_md5(), nullptr) != 1) {
    std::memset(digest, 0, 16);
  }
  // The card reserves 0xFF.
  for (int i = 0; i < 16; ++i) {
    // Any digest compared with this one must have gone through the same replacement, or a PIN
    // whose MD5 contains FF would not match.
    if (digest[i] == 0xFF) digest[i] = 0xFE;
  }
}

uint32_t CUSBTkr9k::VerifyPin(uint32_t ulFlags, const uint8_t* pin, uint32_t len) {
  TKR9K_TRY(RequireApp());
  TKR9K_TRY(cmd_VerifyPin(ulFlags, pin, len), "VerifyPin failed! rv = 0x%x");
  return TR_OK;
}

uint32_t CUSBTkr9k::cmd_VerifyPin(uint32_t ulFlags, const uint8_t* pin, uint32_t len) {
  switch (ulFlags) {
    case 0: return cmd_VerifyUPin(pin, len);
    case 1: return cmd_VerifySOPin(pin, len);
    default: return TR_ARGUMENTS_BAD;
  }
}

uint32_t CUSBTkr9k::cmd_VerifySOPin(const uint8_t* pin, uint32_t len) {
  const CPinDigest digest(pin, len);
  return im_VerifyPin(kSoRef, digest.data());
}

uint32_t CUSBTkr9k::cmd_VerifyUPin(const uint8_t* pin, uint32_t len) {
  const CPinDigest digest(pin, len);
  return im_VerifyPin(kUserRef, digest.data());
}

uint32_t CUSBTkr9k::ChangePin(uint32_t ulFlags, const uint8_t* oldPin, uint32_t oldLen, const uint8_t* newPin,
                              uint32_t newLen) {
  TKR9K_TRY(RequireApp());
  switch (ulFlags) {
    case 0: return cmd_ChangeUPin(oldPin, oldLen, newPin, newLen);
    case 1: return cmd_ChangeSOPin(oldPin, oldLen, newPin, newLen);
    case 2: {
      // Unblocking: the SO PIN authorises a fresh user PIN.
      const uint32_t rv = cmd_VerifySOPin(oldPin, oldLen);
      return rv != TR_OK ? rv : cmd_InitUPin(newPin, newLen);
    }
    default: return TR_ARGUMENTS_BAD;
  }
}

uint32_t CUSBTkr9k::cmd_ChangeSOPin(const uint8_t* oldPin, uint32_t oldLen, const uint8_t* newPin, uint32_t newLen) {
  // The digest objects must outlive the call below, which receives pointers into them.
  const CPinDigest oldDigest(oldPin, oldLen);
  const CPinDigest newDigest(newPin, newLen);
  return im_VerifyChangePin(kSoRef, oldDigest.data(), newDigest.data());
}

uint32_t CUSBTkr9k::cmd_ChangeUPin(const uint8_t* oldPin, uint32_t oldLen, const uint8_t* newPin, uint32_t newLen) {
  const CPinDigest oldDigest(oldPin, oldLen);
  const CPinDigest newDigest(newPin, newLen);
  return im_VerifyChangePin(kUserRef, oldDigest.data(), newDigest.data());
}

uint32_t CUSBTkr9k::InitPin(const uint8_t* soPin, uint32_t soLen, const uint8_t* userPin, uint32_t userLen) {
  TKR9K_TRY(RequireApp());
  // Performs the same two steps as ChangePin with flag 2, but turns away missing or empty PINs
  // first, before an attempt on the SO PIN is spent.
  TKR9K_CHECK(soPin == nullptr || soLen == 0 || userPin == nullptr || userLen == 0, TR_ARGUMENTS_BAD, "Invalid param!");
  uint32_t rv = cmd_VerifySOPin(soPin, soLen);
  TKR9K_CHECK(rv != TR_OK, rv, "Invalid SO pin.");
  rv = cmd_InitUPin(userPin, userLen);
  TKR9K_CHECK(rv != TR_OK, rv, "cmd_InitUPin() failed!");
  return TR_OK;
}

uint32_t CUSBTkr9k::cmd_InitUPin(const uint8_t* pin, uint32_t len) {
  // Refreshes the maximum number of tries, which goes into the first byte of the new record.
  GetPinInfo();
  const CPinDigest digest(pin, len);
  // A fresh retry counter: as many tries left as allowed.
  CSecureBuffer<uint8_t[2 + CPinDigest::kSize]> record;
  // Multiplying by 0x11 puts the same number in both halves of the byte: 3 becomes 0x33, three
  // allowed and three left. GetPinInfo splits the card's counter the same way.
  record.bytes[0] = static_cast<uint8_t>(m_pinInfo.ucUserMaxTries * 0x11);
  std::memcpy(record.bytes + 2, digest.data(), CPinDigest::kSize);
  return im_WriteKeyUpdate(kUserRef, kPinKeyType, record.bytes, sizeof record.bytes);
}

uint32_t CUSBTkr9k::im_WriteKeyUpdate(uint8_t keyId, uint8_t keyType, const uint8_t* record, uint32_t len) {
  const CCommand writeKey = card::WriteKey(keyType, keyId, record, len);
  if (!writeKey.fits()) return TR_ARGUMENTS_BAD;
  CReply reply;
  // The record carries a PIN digest, hence encryption on top of the MAC. The key is the one
  // cmd_CreatePKIApp stored in its maintenance record.
  card::SendProtected(*this, writeKey, KeyMaintain, sizeof KeyMaintain, kEncryptMac, reply);
  if (reply.ok()) return TR_OK;
  // 6A 88 is the ISO 7816 status for referenced data not found, here a record with this type and
  // number.
  return reply.sw == 0x6A88 ? TR_KEY_NOT_FOUND : TR_DEVICE_ERROR;
}

uint32_t CUSBTkr9k::cmd_GetPinEC(uint8_t ref, uint8_t& counter) {
  CReply reply;
  card::Send(*this, card::GetPinErrorCounter(ref), reply);
  TKR9K_CHECK(!reply.ok() || reply.length < 1, TR_DEVICE_ERROR, "Get Pin's Error Counter Failed!(kid = 0x%02X)", ref);
  // Written only on success, so on failure the caller's variable keeps its previous value.
  counter = reply.data[0];
  return TR_OK;
}

CUSBTkr9k::PinInfo* CUSBTkr9k::GetPinInfo() {
  uint8_t counter = 0;
  // A counter of 0x53 means five tries allowed and three left. The two PINs are read separately,
  // and if one query fails its earlier values remain. The flag bits are not touched; they change
  // with verify and change results.
  if (cmd_GetPinEC(kSoRef, counter) == TR_OK) {
    m_pinInfo.ucSOMaxTries = counter >> 4;
    m_pinInfo.ucSOTriesLeft = counter & 0x0F;
  }
  if (cmd_GetPinEC(kUserRef, counter) == TR_OK) {
    m_pinInfo.ucUserMaxTries = counter >> 4;
    m_pinInfo.ucUserTriesLeft = counter & 0x0F;
  }
  return &m_pinInfo;
}

uint32_t CUSBTkr9k::im_VerifyPin(uint8_t ref, const uint8_t* digest) {
  CReply reply;
  card::Send(*this, card::Verify(ref, digest), reply);
  if (ref != kUserRef && ref != kSoRef) return TR_OK;
  // Translates the status and updates the stored counters in one step, so they follow each attempt
  // without another query to the card.
  return ApplyPinStatus(m_pinInfo, ref, reply.sw, PinCommand::kVerify);
}

uint32_t CUSBTkr9k::im_VerifyChangePin(uint8_t ref, const uint8_t* oldDigest, const uint8_t* newDigest) {
  CReply reply;
  card::Send(*this, card::ChangeReferenceData(ref, oldDigest, newDigest), reply);
  if (ref != kUserRef && ref != kSoRef) return TR_OK;
  return ApplyPinStatus(m_pinInfo, ref, reply.sw, PinCommand::kChange);
}
