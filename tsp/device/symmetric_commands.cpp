// SPDX-License-Identifier: Apache-2.0
// The card's SSF33 and SCB2 block ciphers: key installation, self tests, the
// mechanism list they contribute to, and chunked encryption and decryption.
// The ciphers run on the card; the library only moves data.
#include <algorithm>
#include <cstring>

#include "device/command_builders.h"
#include "device/usb_tkr9k.h"
#include "support/msglog.h"
#include "support/secure_buffer.h"

using card::CReply;

namespace {

// Input lengths must be multiples of this; nothing here pads a partial block.
constexpr uint32_t kBlockSize = 16;

// Everything in which the two ciphers differ, so that key writing, data commands and self test can
// each share one function.
struct CipherTraits {
  // Selects the cipher on the card, for data commands and self test alike.
  uint8_t ins;
  // Passed to im_WriteKeyUpdate as the type of the stored key.
  uint8_t keyType;
  uint32_t keyLen;
  uint32_t absent;
  uint32_t testFailed;
  const char* absentText;
  const char* failedText;
  const char* testFailedText;
};

constexpr CipherTraits kSsf33{0x40,
                              0x30,
                              16,
                              TR_SSF33_ABSENT,
                              TR_SSF33_TEST_FAILED,
                              "GMB-SSF33 algorithm does not exist!",
                              "GMB-SSF33 Key encrypt failed!",
                              "GMB-SSF33 test failed!"};
constexpr CipherTraits kScb2{0x42,
                             0x31,
                             32,
                             TR_SCB2_ABSENT,
                             TR_SCB2_TEST_FAILED,
                             "GMB-SCB2 algorithm does not exist!",
                             "GMB-SCB2 Key encrypt failed!",
                             "GMB-SCB2 test failed!"};

// The values are sent to the card as they are, so they must not be renumbered.
enum class Direction : uint8_t { kEncrypt = 1, kDecrypt = 2 };

// Accepts ids 1 to 16, a wider range than the RSA ids, and only the exact key length of the
// cipher.
uint32_t AppendKey(CUSBTkr9k& device, const CipherTraits& cipher, uint8_t kid, const uint8_t* key, uint32_t len) {
  if (kid == 0 || kid > 16) return TR_ARGUMENTS_BAD;
  if (len != cipher.keyLen) return TR_KEY_SIZE_RANGE;
  if (key == nullptr) return TR_ARGUMENTS_BAD;
  // Sized for the longer of the two keys: the record is 18 bytes for SSF33 and 34 for SCB2. The
  // two bytes before the key are not set here, so they go out as the buffer was initialized.
  CSecureBuffer<uint8_t[2 + 32]> record;
  std::memcpy(record.bytes + 2, key, len);
  return device.im_WriteKeyUpdate(kid, cipher.keyType, record.bytes, 2 + len);
}

// One cipher command over `len` bytes (whole blocks) at the same place of in and out.
uint32_t CipherChunk(CUSBTkr9k& device, const CipherTraits& cipher, uint8_t kid, Direction direction, const uint8_t* in,
                     uint8_t* out, uint32_t len) {
  CReply reply;
  card::Send(device, card::Cipher(cipher.ins, kid, static_cast<uint8_t>(direction), in, len), reply);
  TKR9K_CHECK(reply.sw == 0x9090, cipher.absent, "%s", cipher.absentText);
  TKR9K_CHECK(!reply.ok() || reply.length != len, TR_DEVICE_ERROR, "%s", cipher.failedText);
  if (out != nullptr) std::memcpy(out, reply.data, len);
  return TR_OK;
}

uint32_t RunCipher(CUSBTkr9k& device, const CipherTraits& cipher, uint8_t kid, Direction direction, const uint8_t* in,
                   uint8_t* out, uint32_t len) {
  // The chunk size comes from the first opened token's version; without one
  // there is nothing to size the commands by.
  const uint32_t chunk = g_ucMaxApduDataSize;
  if (chunk != 240 && chunk != 96) return TR_TOKEN_NOT_RECOGNIZED;
  if (in == nullptr || len == 0 || len % kBlockSize != 0) return TR_ARGUMENTS_BAD;
  uint32_t done = 0;
  while (done < len) {
    const uint32_t part = std::min(chunk, len - done);
    TKR9K_TRY(CipherChunk(device, cipher, kid, direction, in + done, out ? out + done : nullptr, part));
    done += part;
  }
  return TR_OK;
}

uint32_t SelfTest(CUSBTkr9k& device, const CipherTraits& cipher) {
  CReply reply;
  card::Send(device, card::CipherSelfTest(cipher.ins), reply);
  TKR9K_CHECK(reply.sw == 0x9090, cipher.absent, "%s", cipher.absentText);
  // Success takes a good status and also a single result byte of 00; everything else counts as a
  // failed test.
  TKR9K_CHECK(!reply.ok() || reply.length != 1 || reply.data[0] != 0x00, cipher.testFailed, "%s",
              cipher.testFailedText);
  return TR_OK;
}

// One entry of the mechanism list: PKCS#11 type, key size range, flags.
struct MechanismEntry {
  uint32_t type;
  uint32_t minKeySize;
  uint32_t maxKeySize;
  uint32_t flags;
};
// Entries are copied to the caller as raw bytes, so the structure must stay four 32-bit values
// without padding.
static_assert(sizeof(MechanismEntry) == 16);

constexpr MechanismEntry kRsaMechanisms[] = {
    {0x00000000, 512, 2048, 0x00010001}, {0x00000001, 512, 2048, 0x000E7F01}, {0x00000003, 512, 2048, 0x000E7F01},
    {0x00000004, 512, 2048, 0x00002801}, {0x00000005, 512, 2048, 0x00002801}, {0x00000006, 512, 2048, 0x00002801},
};
constexpr MechanismEntry kSsf33Mechanisms[] = {
    {0x80000021, 128, 128, 0x00060301},
    {0x80000023, 16, 16, 0x00060301},
    {0x80000025, 16, 16, 0x00000301},
    {0x80000024, 16, 16, 0x00060301},
};
constexpr MechanismEntry kScb2Mechanisms[] = {
    {0x80000028, 256, 256, 0x00060301},
    {0x8000002A, 16, 16, 0x00060301},
    {0x8000002C, 16, 16, 0x00000301},
    {0x8000002B, 16, 16, 0x00060301},
};

// Taking the array by reference keeps its length, so sizeof covers all entries. The result is the
// position for the next group; the caller provides the room.
template <size_t N>
uint8_t* AppendEntries(uint8_t* to, const MechanismEntry (&entries)[N]) {
  std::memcpy(to, entries, sizeof entries);
  return to + sizeof entries;
}

}  // namespace

uint32_t CUSBTkr9k::WriteNormalKey(uint32_t ulKeyIndex, uint32_t ulKeyType, const uint8_t* key) {
  // Ids beyond 8 bits must not wrap onto a valid one.
  const uint8_t kid = ulKeyIndex > 0xFF ? 0 : static_cast<uint8_t>(ulKeyIndex);
  switch (ulKeyType) {
    case TSP_KEY_SSF33: return cmd_SSF33_AppendKey(kid, key, kSsf33.keyLen);
    case TSP_KEY_SCB2: return cmd_SCB2_AppendKey(kid, key, kScb2.keyLen);
    default: return TR_NOT_SUPPORTED;
  }
}

uint32_t CUSBTkr9k::cmd_SSF33_AppendKey(uint8_t kid, const uint8_t* key, uint32_t len) {
  return AppendKey(*this, kSsf33, kid, key, len);
}

uint32_t CUSBTkr9k::cmd_SCB2_AppendKey(uint8_t kid, const uint8_t* key, uint32_t len) {
  return AppendKey(*this, kScb2, kid, key, len);
}

uint32_t CUSBTkr9k::Encrypt(uint32_t ulKeyIndex, uint32_t ulMechanism, const uint8_t* in, uint32_t inLen, uint8_t* out,
                            uint32_t* pulOutLen) {
  if (ulMechanism != TSP_MECH_SSF33 && ulMechanism != TSP_MECH_SCB2) return TR_NOT_SUPPORTED;
  if (pulOutLen == nullptr) return TR_ARGUMENTS_BAD;
  // If either pointer is null this is a length query, answered with inLen without contacting the
  // card or checking the key index.
  if (in != nullptr && out != nullptr) {
    // The cipher writes as many bytes as it reads.
    if (*pulOutLen < inLen) {
      *pulOutLen = inLen;
      return TR_BUFFER_TOO_SMALL;
    }
    if (ulKeyIndex > 0xFF) return TR_ARGUMENTS_BAD;
    const uint8_t kid = static_cast<uint8_t>(ulKeyIndex);
    // A failure returns from here and leaves pulOutLen as the caller set it.
    TKR9K_TRY(ulMechanism == TSP_MECH_SSF33 ? cmd_SSF33_Encrypt(kid, in, out, inLen)
                                            : cmd_SCB2_Encrypt(kid, in, out, inLen));
  }
  *pulOutLen = inLen;
  return TR_OK;
}

uint32_t CUSBTkr9k::cmd_SSF33_Encrypt(uint8_t kid, const uint8_t* in, uint8_t* out, uint32_t len) {
  return RunCipher(*this, kSsf33, kid, Direction::kEncrypt, in, out, len);
}

uint32_t CUSBTkr9k::cmd_SSF33_Decrypt(uint8_t kid, const uint8_t* in, uint8_t* out, uint32_t len) {
  return RunCipher(*this, kSsf33, kid, Direction::kDecrypt, in, out, len);
}

uint32_t CUSBTkr9k::cmd_SCB2_Encrypt(uint8_t kid, const uint8_t* in, uint8_t* out, uint32_t len) {
  return RunCipher(*this, kScb2, kid, Direction::kEncrypt, in, out, len);
}

uint32_t CUSBTkr9k::cmd_SCB2_Decrypt(uint8_t kid, const uint8_t* in, uint8_t* out, uint32_t len) {
  return RunCipher(*this, kScb2, kid, Direction::kDecrypt, in, out, len);
}

uint32_t CUSBTkr9k::cmd_SSF33_AlgoTest() { return SelfTest(*this, kSsf33); }

uint32_t CUSBTkr9k::cmd_SCB2_AlgoTest() { return SelfTest(*this, kScb2); }

// Builds the list in a local buffer from the RSA entries plus those of each cipher that passes its
// self test, so every call, size queries included, runs both tests on the card. A cipher whose
// test fails for whatever reason is left out without an error.
uint32_t CUSBTkr9k::GetAlgorithmList(uint8_t* list, uint32_t* pulLen) {
  const bool ssf33 = cmd_SSF33_AlgoTest() == TR_OK;
  const bool scb2 = cmd_SCB2_AlgoTest() == TR_OK;
  uint8_t entries[sizeof kRsaMechanisms + sizeof kSsf33Mechanisms + sizeof kScb2Mechanisms];
  uint8_t* end = AppendEntries(entries, kRsaMechanisms);
  if (ssf33) end = AppendEntries(end, kSsf33Mechanisms);
  if (scb2) end = AppendEntries(end, kScb2Mechanisms);
  // With 16 bytes an entry the list takes 96 bytes for RSA alone, 160 with one cipher and 224 with
  // both.
  const uint32_t size = static_cast<uint32_t>(end - entries);
  // A null list or a length of 0 asks for the size only and returns TR_OK; a nonzero length that
  // is too small is an error, with the needed size stored.
  if (list != nullptr && *pulLen != 0) {
    if (*pulLen < size) {
      *pulLen = size;
      return TR_BUFFER_TOO_SMALL;
    }
    std::memcpy(list, entries, size);
  }
  *pulLen = size;
  return TR_OK;
}
