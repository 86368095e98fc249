// SPDX-License-Identifier: Apache-2.0
// On-card RSA: key generation, key import, public key reading and the raw
// private-key operation, with PKCS#1 v1.5 blocks built and checked on the host.
// Numbers are big-endian at the interface and least significant byte first on
// the card.
#include <algorithm>
#include <cstring>

#include "device/command_builders.h"
#include "device/rsa_blocks.h"
#include "device/usb_tkr9k.h"
#include "support/msglog.h"
#include "support/secure_buffer.h"

using card::CCommand;
using card::CReply;

namespace {

// Sizes here are in bytes, so 64 to 256 stands for moduli of 512 to 2048 bits.
constexpr uint32_t kMinModulus = 64;
constexpr uint32_t kMaxModulus = 256;
// The dividing line between the short and the long paths: up to 128 bytes a key part or block goes
// out in one command, above that it is split over several.
constexpr uint32_t kSmallModulus = 128;
constexpr uint32_t kPrivateOpEnvTimeoutMs = 200000;
constexpr uint32_t kPrivateOpTimeoutMs = 2000000;
constexpr uint32_t kKeyGenTimeoutMs = 300000;
constexpr uint8_t kPublicKeyType = 0x2A;
constexpr uint8_t kPrivateKeyType = 0x22;
constexpr uint32_t kFirstPart = card::kEnvironmentPart;
// Component numbers for the long public key path; the private key path numbers its parts 1 to 5
// instead.
constexpr uint8_t kComponentModulusRest = 0x0B;
constexpr uint8_t kComponentExponent = 0x0D;
// Largest record WRITE KEY carries once encrypted, padded and MAC'ed in one command.
constexpr uint32_t kMaxKeyRecord = 239;

// Converts between the interface's big-endian order and the card's order in either direction. The
// two ranges must not overlap, and a length of 0 touches neither pointer.
void CopyReversed(uint8_t* to, const uint8_t* from, uint32_t len) { std::reverse_copy(from, from + len, to); }

// Sends one key-setting command; 0x39 for a missing key, 5 for other refusals.
uint32_t SetKeyContent(CUSBTkr9k& device, const CCommand& command) {
  CReply reply;
  card::Send(device, command, reply);
  // Tested ahead of the general check so that callers can tell a missing key from other refusals.
  if (reply.sw == 0x6A88) return TR_KEY_NOT_FOUND;
  TKR9K_CHECK(!reply.ok(), TR_DEVICE_ERROR, "Set content failed: %04X", reply.sw);
  return TR_OK;
}

// The card's raw private-key transformation of one block of the modulus length:
// the environment, then the operation. A block above 128 bytes does not fit one
// command, so its first 64 bytes travel in the environment command.
uint32_t PrivateKeyOperation(CUSBTkr9k& device, uint8_t kid, const uint8_t* in, uint32_t len, uint8_t* out,
                             uint32_t* pOutLen) {
  // The length is compared with the key on the card, so each operation first costs a public key
  // read. im_GetKeyNLen returns 0 for an unreadable key, and no nonzero length can match that.
  TKR9K_CHECK(len == 0 || len != device.im_GetKeyNLen(kid), TR_ARGUMENTS_BAD,
              "Data length is not equal to modulus length");
  // For a 256-byte block the first kFirstPart bytes go with the environment and the rest with the
  // operation; for 128 bytes carried is 0 and the operation takes the whole block.
  const uint32_t carried = len > kSmallModulus ? kFirstPart : 0;
  CReply reply;
  card::Send(device, card::PrivateKeyOperationEnvironment(kid, carried != 0 ? in : nullptr), reply,
             kPrivateOpEnvTimeoutMs);
  TKR9K_CHECK(!reply.ok(), TR_DEVICE_ERROR, "set env for private enc with 0x%04X", reply.sw);
  card::Send(device, card::PerformSecurityOperation(in + carried, len - carried), reply, kPrivateOpTimeoutMs);
  // The reply has to be exactly one block, because the copy below takes len bytes from it. pOutLen
  // is not read as a capacity, so the caller must already have made sure that out holds len bytes.
  TKR9K_CHECK(!reply.ok() || reply.length != len, TR_DEVICE_ERROR, "private enc with 0x%04X", reply.sw);
  std::memcpy(out, reply.data, len);
  *pOutLen = len;
  return TR_OK;
}

// Keeps the low 8 bits. The callers in this file bound the value below 256 first, so no length
// loses its upper bits.
uint8_t Low(uint32_t value) { return static_cast<uint8_t>(value); }

}  // namespace

// Card ids run from 1 to 9, which match the interface's key indexes 0 to 8.
bool CUSBTkr9k::im_ChechKidValid(uint8_t kid) { return kid >= 1 && kid <= 9; }

// Sign and RSADecrypt call this as soon as the index has been accepted, so the id stays recorded
// even when a later argument check fails.
void CUSBTkr9k::im_SetKid(uint8_t kid) { m_currentKid = kid; }

void CUSBTkr9k::im_InvertBuffer(uint8_t* buf, uint32_t len) { std::reverse(buf, buf + len); }

// Asks cmd_ReadPubKey for the sizes alone by passing no buffers. The result is in bytes, and 0
// covers both a failed read and a length outside the range, so callers have one value to test
// before dividing by it or subtracting from it.
uint32_t CUSBTkr9k::im_GetKeyNLen(uint8_t kid) {
  uint32_t modLen = 0;
  uint32_t expLen = 0;
  const uint32_t rv = cmd_ReadPubKey(kid, nullptr, &modLen, nullptr, &expLen);
  TKR9K_CHECK(rv != TR_OK, 0, "cmd_ReadPubKey(1st for size) failed! rv = 0x%x", rv);
  // A key no command could carry, or one shorter than 512 bits, is as good as
  // none: the padding arithmetic on it would wrap.
  return modLen >= kMinModulus && modLen <= kMaxModulus ? modLen : 0;
}

// Reads the whole record on every call and copies out just the numbers that have a buffer. The
// length arguments are capacities on entry where a buffer is given, and actual lengths on return.
uint32_t CUSBTkr9k::cmd_ReadPubKey(uint8_t kid, uint8_t* modulus, uint32_t* pModLen, uint8_t* exponent,
                                   uint32_t* pExpLen) {
  CReply reply;
  card::Send(*this, card::ReadPublicKey(kid), reply);
  TKR9K_CHECK(!reply.ok(), TR_DEVICE_ERROR, "Err: Read public key failed!(0x%04X)", reply.sw);
  TKR9K_CHECK(exponent != nullptr && *pExpLen <= 3, TR_DEVICE_ERROR, "Err: pELen too small!");
  // Record: 45 eLen e.. 4E 82 nLenHi nLenLo n.., both numbers least significant byte first.
  const uint8_t* record = reply.data;
  const uint32_t received = reply.length;
  // The exponent length sits in the second byte, so two bytes must have arrived before it can be
  // read.
  if (received < 2) return TR_DEVICE_ERROR;
  const uint32_t expLen = record[1];
  // Covers the exponent and the four bytes of modulus header, which makes the reads of modField[2]
  // and modField[3] and the subtraction below valid.
  if (received < 2 + expLen + 4) return TR_DEVICE_ERROR;
  const uint8_t* modField = record + 2 + expLen;
  // The length is high byte first although the number itself is not: 01 00 means 256 bytes.
  const uint32_t modLen = (static_cast<uint32_t>(modField[2]) << 8) | modField[3];
  // Compares against what is left after the headers, so a length claimed by the card cannot lead
  // the copy past the reply. With a 3-byte exponent and a 128-byte modulus the record needs 2 + 3
  // + 4 + 128 = 137 bytes.
  if (received - (2 + expLen + 4) < modLen) return TR_DEVICE_ERROR;

  if (exponent != nullptr && expLen > *pExpLen) return TR_DEVICE_ERROR;
  *pExpLen = expLen;
  // The exponent is already delivered when the modulus check below fails, so after an error the
  // caller should not use either output.
  if (exponent != nullptr) CopyReversed(exponent, record + 2, expLen);
  TKR9K_CHECK(modulus != nullptr && *pModLen < modLen, TR_DEVICE_ERROR, "Err: pNLen too small!");
  *pModLen = modLen;
  if (modulus != nullptr) CopyReversed(modulus, modField + 4, modLen);
  return TR_OK;
}

// Shared entry step of the RSA calls: the application must be available, then index 0 becomes id 1
// and index 8 becomes id 9. The id is written before it is checked, so it counts only when TR_OK
// is returned.
uint32_t CUSBTkr9k::im_KeyIdForUse(uint32_t ulKeyIndex, uint8_t* kid) {
  TKR9K_TRY(RequireApp());
  *kid = static_cast<uint8_t>(ulKeyIndex + 1);
  TKR9K_CHECK(!im_ChechKidValid(*kid), TR_ARGUMENTS_BAD, "Invalid Key index(ulKeyIndex=0x%x).", ulKeyIndex);
  return TR_OK;
}

uint32_t CUSBTkr9k::ReadRSAPubKey(uint32_t ulKeyIndex, _TSP_PUBLIC_KEY* pKey) {
  uint8_t kid = 0;
  TKR9K_TRY(im_KeyIdForUse(ulKeyIndex, &kid));
  if (pKey == nullptr) return TR_ARGUMENTS_BAD;
  // One missing buffer is enough to make this a size query; both lengths are then filled in and
  // neither number is copied, even if the other buffer was given.
  if (pKey->pModulus == nullptr || pKey->pExponent == nullptr) {
    TKR9K_TRY(cmd_ReadPubKey(kid, nullptr, &pKey->ulModulusLen, nullptr, &pKey->ulExponentLen),
              "cmd_ReadPubKey(1st for size) failed! rv = 0x%x");
    return TR_OK;
  }
  TKR9K_CHECK(pKey->ulExponentLen < 3 || pKey->ulModulusLen < 64, TR_BUFFER_TOO_SMALL,
              "Buffer for modulus or public exponent too small.");
  TKR9K_TRY(cmd_ReadPubKey(kid, pKey->pModulus, &pKey->ulModulusLen, pKey->pExponent, &pKey->ulExponentLen),
            "cmd_ReadPubKey(2nd for content) failed! rv = 0x%x");
  return TR_OK;
}

uint32_t CUSBTkr9k::GenRSAKeyPair(_TSP_KEY_PAIR_INDEX kprID, _TSP_PUBLIC_KEY* pKey) {
  TKR9K_TRY(RequireApp());
  if (pKey == nullptr) return TR_ARGUMENTS_BAD;
  const uint32_t bits = pKey->ulModulusLen;
  TKR9K_CHECK(bits < 512 || bits > 2048, TR_ARGUMENTS_BAD, "Invalid Param(Key length).");
  const uint8_t prvKid = static_cast<uint8_t>(kprID.ucPrvKeyIndex + 1);
  TKR9K_CHECK(!im_ChechKidValid(prvKid), TR_ARGUMENTS_BAD, "Invalid Key index(kprID.ucPrvKeyIndex=0x%x).",
              kprID.ucPrvKeyIndex);
  const uint8_t pubKid = static_cast<uint8_t>(kprID.ucPubKeyIndex + 1);
  TKR9K_CHECK(!im_ChechKidValid(pubKid), TR_ARGUMENTS_BAD, "Invalid Key index(kprID.ucPubKeyIndex=0x%x).",
              kprID.ucPubKeyIndex);
  TKR9K_TRY(cmd_GenerateKeyPair(pubKid, prvKid, bits), "cmd_GenerateKeyPair failed! rv = 0x%x");
  return TR_OK;
}

// The card generates the pair in the public key's slot; the private id is not sent.
uint32_t CUSBTkr9k::cmd_GenerateKeyPair(uint8_t pubKid, uint8_t, uint32_t bits) {
  CReply reply;
  // The environment command names the slot and the generate command carries just the size, so this
  // one has to come first.
  card::Send(*this, card::PublicKeyEnvironment(pubKid), reply);
  TKR9K_CHECK(!reply.ok(), TR_DEVICE_ERROR, "Set content failed: %04X", reply.sw);
  // Generation gets its own timeout of 300 seconds in place of the default one.
  card::Send(*this, card::GenerateKeyPair(bits), reply, kKeyGenTimeoutMs);
  TKR9K_CHECK(!reply.ok(), TR_DEVICE_ERROR, "Gen Key pair failed:%04X", reply.sw);
  return TR_OK;
}

// The pointer carries no type of its own: it must point to a _TSP_PUBLIC_KEY or a
// _TSP_RSA_PRIVATE_KEY, whichever ulKeyType names, as the casts below rely on it.
uint32_t CUSBTkr9k::WriteRSAKey(uint32_t ulKeyIndex, uint32_t ulKeyType, const void* pKey) {
  // Bounds the full 32-bit index before im_KeyIdForUse narrows it, so 256 cannot turn into id 1.
  // Index 9 passes here but becomes id 10 and is refused there.
  TKR9K_CHECK(ulKeyIndex >= 10, TR_ARGUMENTS_BAD, "Invalid Key Index(%d).", static_cast<int>(ulKeyIndex));
  TKR9K_CHECK(ulKeyType != TSP_KEY_RSA_PUBLIC && ulKeyType != TSP_KEY_RSA_PRIVATE, TR_ARGUMENTS_BAD,
              "Invalid Param(ulKeyType).");
  uint8_t kid = 0;
  TKR9K_TRY(im_KeyIdForUse(ulKeyIndex, &kid));
  if (pKey == nullptr) return TR_ARGUMENTS_BAD;
  if (ulKeyType == TSP_KEY_RSA_PUBLIC) {
    const auto* key = static_cast<const _TSP_PUBLIC_KEY*>(pKey);
    TKR9K_TRY(cmd_WriteRSAPubKey(kid, key->pModulus, key->ulModulusLen, key->pExponent, key->ulExponentLen),
              "cmd_WriteRSAPubKey(public key) failed! rv = 0x%x");
    return TR_OK;
  }
  TKR9K_TRY(cmd_WriteRSAPriKey(kid, static_cast<const _TSP_RSA_PRIVATE_KEY*>(pKey)),
            "cmd_WriteRSAPriKey(private key) failed! rv = 0x%x");
  return TR_OK;
}

// Writes a modulus of up to 128 bytes as one record together with the exponent, and hands longer
// ones to im_WriteRSAPubKey, which sends the parts separately.
uint32_t CUSBTkr9k::cmd_WriteRSAPubKey(uint8_t kid, const uint8_t* modulus, uint32_t modLen, const uint8_t* exponent,
                                       uint32_t expLen) {
  if (modLen > kMaxModulus) return TR_KEY_SIZE_RANGE;
  if ((modulus == nullptr && modLen != 0) || (exponent == nullptr && expLen != 0)) return TR_ARGUMENTS_BAD;
  if (modLen > kSmallModulus) return im_WriteRSAPubKey(kid, modulus, modLen, exponent, expLen);

  // 00 00 45 eLen e.. 4E 82 00 nLen n..; each length on its own first, so the sum cannot wrap.
  if (expLen > kMaxKeyRecord || modLen > kMaxKeyRecord - 8 - expLen) return TR_KEY_SIZE_RANGE;
  const uint32_t recordLen = expLen + modLen + 8;
  uint8_t record[kMaxKeyRecord] = {0x00, 0x00, 0x45, Low(expLen)};
  CopyReversed(record + 4, exponent, expLen);
  // The modulus field follows the exponent directly: with 3 exponent bytes it begins at record + 7
  // and the number itself at record + 11.
  uint8_t* modField = record + 4 + expLen;
  modField[0] = 0x4E;
  modField[1] = 0x82;
  // The high length byte can be fixed at 0 because moduli above 128 bytes have already left for
  // the other path.
  modField[2] = 0x00;
  modField[3] = Low(modLen);
  CopyReversed(modField + 4, modulus, modLen);
  return im_WriteKeyUpdate(kid, kPublicKeyType, record, recordLen);
}

// Sends the key in four commands: an environment with the start of the modulus, the rest of the
// modulus, an environment without data, then the exponent. The first refusal ends the sequence,
// and parts sent before it are not taken back.
uint32_t CUSBTkr9k::im_WriteRSAPubKey(uint8_t kid, const uint8_t* modulus, uint32_t modLen, const uint8_t* exponent,
                                      uint32_t expLen) {
  // Keeps the exponent inside the four-byte field below; a longer one would start the copy in
  // front of the array.
  if (expLen > 4) return TR_KEY_SIZE_RANGE;
  // Shorter moduli end up padded with zeros at the most significant end.
  uint8_t reversed[kMaxModulus] = {};
  // Reversing puts the least significant byte at index 0, so the unused zeros come after the
  // number and do not change its value. All kMaxModulus bytes are then sent whatever modLen is.
  CopyReversed(reversed, modulus, modLen);

  TKR9K_TRY(SetKeyContent(*this, card::PublicKeyEnvironment(kid, reversed)));
  TKR9K_TRY(SetKeyContent(
      *this, card::SetKeyComponent(kComponentModulusRest, reversed + kFirstPart, kMaxModulus - kFirstPart)));
  TKR9K_TRY(SetKeyContent(*this, card::PublicKeyEnvironment(kid)));

  // The exponent right-aligned in four big-endian bytes, reversed; the card takes three.
  uint8_t field[4] = {};
  // For exponent 3 the field becomes 00 00 00 03, is reversed to 03 00 00 00, and 03 00 00 is
  // sent. For 65537 it goes from 00 01 00 01 to 01 00 01 00, and 01 00 01 is sent.
  std::copy(exponent, exponent + expLen, field + 4 - expLen);
  im_InvertBuffer(field, sizeof field);
  return SetKeyContent(*this, card::SetKeyComponent(kComponentExponent, field, 3));
}

// Short keys are stored through the private exponent, component 2, in a single record. Longer ones
// go through their five CRT parts, and component 2 is then not used. The key pointer is not tested
// here; WriteRSAKey has done that.
uint32_t CUSBTkr9k::cmd_WriteRSAPriKey(uint8_t kid, const _TSP_RSA_PRIVATE_KEY* key) {
  const uint32_t modLen = key->aulLen[0];
  const uint32_t dLen = key->aulLen[2];
  if (modLen > kMaxModulus || dLen > kMaxModulus) return TR_KEY_SIZE_RANGE;
  // Either length alone selects the long path, which also keeps dLen within the 128 bytes reserved
  // for it in the record.
  if (modLen > kSmallModulus || dLen > kSmallModulus) return im_WriteRSAPriKey(kid, key);
  if (key->apComponent[2] == nullptr && dLen != 0) return TR_ARGUMENTS_BAD;

  // The public exponent part is fixed at 65537 whatever the key's own exponent.
  CSecureBuffer<uint8_t[11 + kSmallModulus]> record;
  // The last two bytes are the length of the private exponent, high byte first. With dLen at most
  // 128 the high byte is 0, and the longest record is 11 + 128 = 139 bytes.
  const uint8_t head[11] = {0x00, 0x00, 0x45, 0x03, 0x01, 0x00, 0x01, 0x44, 0x82, 0x00, Low(dLen)};
  std::memcpy(record.bytes, head, sizeof head);
  CopyReversed(record.bytes + sizeof head, key->apComponent[2], dLen);
  return im_WriteKeyUpdate(kid, kPrivateKeyType, record.bytes, dLen + sizeof head);
}

uint32_t CUSBTkr9k::im_WriteRSAPriKey(uint8_t kid, const _TSP_RSA_PRIVATE_KEY* key) {
  // First prime, second prime, first and second CRT exponent, coefficient.
  for (uint8_t component = 1; component <= 5; ++component) {
    // Card components 1 to 5 come from array entries 3 to 7. A failure stops the loop with the
    // earlier components already sent, so the key has to be written again from the start.
    TKR9K_TRY(im_WriteRSA_Aux(kid, component, key->apComponent[component + 2], key->aulLen[component + 2]));
  }
  return TR_OK;
}

// Sends one part of the private key. The environment command is repeated for every part, since it
// is what ties the following component to the key id.
uint32_t CUSBTkr9k::im_WriteRSA_Aux(uint8_t kid, uint8_t component, const uint8_t* value, uint32_t len) {
  // One command carries at most 255 bytes; a longer part would be cut short.
  if (len > 255) return TR_KEY_SIZE_RANGE;
  if (value == nullptr && len != 0) return TR_ARGUMENTS_BAD;
  CReply reply;
  card::Send(*this, card::PrivateKeyContentEnvironment(kid), reply);
  TKR9K_CHECK(!reply.ok(), TR_DEVICE_ERROR, "Set content failed: %04X", reply.sw);
  // Holds secret key material in reversed order, hence the wiping buffer; its size matches the
  // length limit checked above.
  CSecureBuffer<uint8_t[255]> reversed;
  CopyReversed(reversed.bytes, value, len);
  card::Send(*this, card::SetKeyComponent(component, reversed.bytes, len), reply);
  TKR9K_CHECK(!reply.ok(), TR_DEVICE_ERROR, "Set content failed: %04X", reply.sw);
  return TR_OK;
}

// Both branches end in PrivateKeyOperation, which does the splitting; the detour for long blocks
// adds the upper limit of 256 bytes. Signing and decryption both come through here, as the raw
// operation is the same for both.
uint32_t CUSBTkr9k::im_PrvKeyEnc(uint8_t kid, const uint8_t* in, uint32_t len, uint8_t* out, uint32_t* pOutLen) {
  if (len > kSmallModulus) return im_PrvKeyEnc_Aux(kid, in, len, out, pOutLen);
  return PrivateKeyOperation(*this, kid, in, len, out, pOutLen);
}

uint32_t CUSBTkr9k::im_PrvKeyEnc_Aux(uint8_t kid, const uint8_t* in, uint32_t len, uint8_t* out, uint32_t* pOutLen) {
  if (len > kMaxModulus) return TR_KEY_SIZE_RANGE;
  return PrivateKeyOperation(*this, kid, in, len, out, pOutLen);
}

// Resolves the key id and chooses the block format; the cmd_ method it calls handles the size
// query, the buffer check and the card operation.
uint32_t CUSBTkr9k::Sign(uint32_t ulMechanism, uint32_t ulKeyIndex, const uint8_t* data, uint32_t len, uint8_t* sig,
                         uint32_t* pulSigLen) {
  uint8_t kid = 0;
  TKR9K_TRY(im_KeyIdForUse(ulKeyIndex, &kid));
  im_SetKid(kid);
  if (pulSigLen == nullptr || (data == nullptr && len != 0)) return TR_ARGUMENTS_BAD;
  // Stays in place when neither mechanism matches, so an unknown one is reported through the same
  // check as a failed signature.
  uint32_t rv = TR_MECHANISM_INVALID;
  if (ulMechanism == TSP_MECH_RSA_PKCS) {
    rv = cmd_SignPadPKCS(kid, data, len, sig, pulSigLen);
  } else if (ulMechanism == TSP_MECH_RSA_X_509) {
    rv = cmd_SignPadX509(kid, data, len, sig, pulSigLen);
  }
  TKR9K_CHECK(rv != TR_OK, rv, "cmd_Sign failed! rv = 0x%x", rv);
  return TR_OK;
}

uint32_t CUSBTkr9k::cmd_SignPadPKCS(uint8_t kid, const uint8_t* data, uint32_t len, uint8_t* sig, uint32_t* pulSigLen) {
  const uint32_t n = im_GetKeyNLen(kid);
  if (n == 0) return TR_KEY_SIZE_RANGE;
  if (sig == nullptr) {
    *pulSigLen = n;
    return TR_OK;
  }
  if (*pulSigLen < n) {
    *pulSigLen = n;
    return TR_BUFFER_TOO_SMALL;
  }
  CSecureBuffer<uint8_t[kMaxModulus]> block;
  TKR9K_CHECK(!rsa_blocks::PadForSigning(block.bytes, n, data, len), TR_PADDING_FAILED,
              "RSA_padding_add_PKCS1_type_1 failed!");
  return im_PrvKeyEnc(kid, block.bytes, n, sig, pulSigLen);
}

uint32_t CUSBTkr9k::cmd_SignPadX509(uint8_t kid, const uint8_t* data, uint32_t len, uint8_t* sig, uint32_t* pulSigLen) {
  const uint32_t n = im_GetKeyNLen(kid);
  if (n == 0) return TR_KEY_SIZE_RANGE;
  if (sig == nullptr) {
    *pulSigLen = n;
    return TR_OK;
  }
  if (len > n) return TR_DATA_LEN_RANGE;
  if (*pulSigLen < n) {
    *pulSigLen = n;
    return TR_BUFFER_TOO_SMALL;
  }
  CSecureBuffer<uint8_t[kMaxModulus]> block;
  if (len != 0) std::memcpy(block.bytes + (n - len), data, len);
  return im_PrvKeyEnc(kid, block.bytes, n, sig, pulSigLen);
}

uint32_t CUSBTkr9k::Decrypt(uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* in, uint32_t inLen, uint8_t* out,
                            uint32_t* pulOutLen) {
  if (ulMechanism == TSP_MECH_RSA_PKCS || ulMechanism == TSP_MECH_RSA_X_509) {
    return RSADecrypt(ulKeyIndex, ulMechanism, in, inLen, out, pulOutLen);
  }
  if (ulMechanism != TSP_MECH_SSF33 && ulMechanism != TSP_MECH_SCB2) return TR_NOT_SUPPORTED;
  if (pulOutLen == nullptr) return TR_ARGUMENTS_BAD;
  // The cipher writes as many bytes as it reads.
  if (out != nullptr && *pulOutLen < inLen) {
    *pulOutLen = inLen;
    return TR_BUFFER_TOO_SMALL;
  }
  if (ulKeyIndex > 0xFF) return TR_ARGUMENTS_BAD;
  const uint8_t kid = static_cast<uint8_t>(ulKeyIndex);
  const uint32_t rv =
      ulMechanism == TSP_MECH_SSF33 ? cmd_SSF33_Decrypt(kid, in, out, inLen) : cmd_SCB2_Decrypt(kid, in, out, inLen);
  if (rv == TR_OK) *pulOutLen = inLen;
  return rv;
}

// Decrypts one or more whole blocks of the modulus length and joins the results. Empty input
// passes the checks, gives no blocks and returns TR_OK with a length of 0.
uint32_t CUSBTkr9k::RSADecrypt(uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* in, uint32_t inLen,
                               uint8_t* out, uint32_t* pulOutLen) {
  uint8_t kid = 0;
  TKR9K_TRY(im_KeyIdForUse(ulKeyIndex, &kid));
  im_SetKid(kid);
  if (pulOutLen == nullptr || (in == nullptr && inLen != 0)) return TR_ARGUMENTS_BAD;
  const uint32_t n = im_GetKeyNLen(kid);
  TKR9K_CHECK(n == 0 || inLen % n != 0, TR_ARGUMENTS_BAD,
              "Invalid Param(ulEncDataLen). bKid = %d, EncDataLen = %d, N_SIZE = %d", kid, static_cast<int>(inLen),
              static_cast<int>(n));
  const uint32_t blocks = inLen / n;
  // An upper bound for PKCS: 125 bytes a block for a 128-byte key, where the padding leaves room
  // for 117 at most. The real length is known only after unpadding.
  const uint32_t needed = ulMechanism == TSP_MECH_RSA_PKCS ? blocks * (n - 3) : inLen;
  if (out == nullptr) {
    *pulOutLen = needed;
    return TR_OK;
  }
  // The comparison is stored because the next line overwrites pulOutLen, after which it would come
  // out false.
  const bool tooSmall = *pulOutLen < needed;
  if (tooSmall) *pulOutLen = needed;
  TKR9K_CHECK(tooSmall, TR_BUFFER_TOO_SMALL, "Buffer is too small for plaintxt.");
  if (ulMechanism != TSP_MECH_RSA_PKCS && ulMechanism != TSP_MECH_RSA_X_509) return TR_MECHANISM_INVALID;
  const auto decryptBlock = [&](const uint8_t* block, uint8_t* target, uint32_t* targetLen) {
    return ulMechanism == TSP_MECH_RSA_PKCS ? cmd_DecryptPadPKCS(kid, block, n, target, targetLen)
                                            : cmd_DecryptPadX509(kid, block, n, target, targetLen);
  };
  // A single block is written straight to the caller's buffer and keeps its own error code; in the
  // loop below every failure becomes TR_DEVICE_ERROR.
  if (blocks == 1) {
    TKR9K_TRY(decryptBlock(in, out, pulOutLen), "cmd_DecPK failed! 0x%08X");
    return TR_OK;
  }
  // From here pulOutLen counts the bytes written so far, so the caller's capacity has to be saved
  // first.
  const uint32_t capacity = *pulOutLen;
  *pulOutLen = 0;
  CSecureBuffer<uint8_t[kMaxModulus]> plain;
  for (uint32_t i = 0; i < blocks; ++i) {
    uint32_t plainLen = sizeof plain.bytes;
    // The count does not exceed the capacity, so the subtraction cannot wrap. On failure, blocks
    // already decrypted stay in out and pulOutLen holds their total.
    if (decryptBlock(in + i * n, plain.bytes, &plainLen) != TR_OK || plainLen > capacity - *pulOutLen) {
      return TR_DEVICE_ERROR;
    }
    std::memcpy(out + *pulOutLen, plain.bytes, plainLen);
    *pulOutLen += plainLen;
  }
  return TR_OK;
}

// Runs the private key operation into a local block and copies only the message to out, so the
// caller does not need room for a full block.
uint32_t CUSBTkr9k::cmd_DecryptPadPKCS(uint8_t kid, const uint8_t* in, uint32_t inLen, uint8_t* out,
                                       uint32_t* pulOutLen) {
  const uint32_t n = im_GetKeyNLen(kid);
  TKR9K_CHECK(n == 0, TR_KEY_SIZE_RANGE, "Modulus size is invalid!");
  if (out == nullptr) {
    *pulOutLen = n;
    return TR_OK;
  }
  // Lets 0 and multiples of n through; PrivateKeyOperation then refuses every length other than n
  // itself.
  TKR9K_CHECK(inLen % n != 0, TR_KEY_SIZE_RANGE, "cmd_DecryptPadPKCS return TR_KEY_SIZE_RANGE");
  CSecureBuffer<uint8_t[kMaxModulus]> block;
  uint32_t blockLen = sizeof block.bytes;
  const uint32_t rv = im_PrvKeyEnc(kid, in, inLen, block.bytes, &blockLen);
  TKR9K_CHECK(rv != TR_OK, rv, "im_PrvKeyDec failed!");
  // pulOutLen goes in as the room available in out and is replaced by the message length
  // afterwards.
  const int messageLen = rsa_blocks::UnpadDecrypted(out, *pulOutLen, block.bytes, n);
  TKR9K_CHECK(messageLen < 0, TR_DATA_LEN_RANGE, "cmd_DecryptPadPKCS return TR_DATA_LEN_RANGE (2)");
  *pulOutLen = static_cast<uint32_t>(messageLen);
  return TR_OK;
}

// Returns the full block of n bytes with nothing stripped. The card's answer goes directly to out,
// which is why the capacity is checked first.
uint32_t CUSBTkr9k::cmd_DecryptPadX509(uint8_t kid, const uint8_t* in, uint32_t inLen, uint8_t* out,
                                       uint32_t* pulOutLen) {
  const uint32_t n = im_GetKeyNLen(kid);
  if (out == nullptr) {
    *pulOutLen = n;
    return n == 0 ? TR_DATA_LEN_RANGE : TR_OK;
  }
  // Also catches an unreadable key, where n is 0, for any nonempty input; empty input is then
  // refused by PrivateKeyOperation.
  if (inLen != n) return TR_DATA_LEN_RANGE;
  if (*pulOutLen < n) {
    *pulOutLen = n;
    return TR_BUFFER_TOO_SMALL;
  }
  return im_PrvKeyEnc(kid, in, inLen, out, pulOutLen);
}
