// SPDX-License-Identifier: Apache-2.0
#include "des.h"

#include <cstring>

#include "secure_buffer.h"

// The Data Encryption Standard computed on bit arrays (one bit per byte). It is
// slow by design of the interface and only ever sees a few APDU blocks.
namespace {

constexpr unsigned char kInitialPermutation[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                                   62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                                   57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                                   61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr unsigned char kFinalPermutation[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                                 38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                                 36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                                 34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr unsigned char kExpansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                          12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                          22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr unsigned char kPermutationP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                             2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr unsigned char kPermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};

constexpr unsigned char kPermutedChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                                26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                                51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, so after 16 rounds both halves are back where they started.
constexpr unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr unsigned char kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2, 8, 4, 6,  15, 11, 1, 10, 9,  3,  14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7,  4,  12, 5, 6, 11, 0, 14, 9, 2, 7,
     11, 4, 1, 9, 12, 14, 2,  0, 6,  10, 13, 15, 3, 5, 8,  2, 1, 14, 7,  4, 10, 8, 13, 15, 12, 9, 0, 3,  5, 6,  11}};

// The output must not overlap the input, because bits already written could still be needed as
// sources.
template <size_t N>
void Permute(unsigned char* out, const unsigned char* in, const unsigned char (&table)[N]) {
  for (size_t i = 0; i < N; ++i) out[i] = in[table[i] - 1];
}

void RotateLeft(unsigned char* half28, int count) {
  // The rotation is built in a second array, since moving bits in place would overwrite ones that
  // are still to be read.
  CSecureBuffer<unsigned char[28]> rotated;
  for (int i = 0; i < 28; ++i) rotated.bytes[i] = half28[(i + count) % 28];
  std::memcpy(half28, rotated.bytes, 28);
}

// Expands a packed round key (8 six-bit groups) back into 48 bits.
void SubkeyBits(const unsigned char* subkey, unsigned char* bits48) {
  for (int group = 0; group < 8; ++group)
    for (int bit = 0; bit < 6; ++bit) bits48[group * 6 + bit] = (subkey[group] >> (5 - bit)) & 1;
}

// Every intermediate holds key or data bits and is wiped on the way out.
void Crypt(const unsigned char* in, const unsigned char* key, unsigned char* out, bool decrypt) {
  CSecureBuffer<unsigned char[16][8]> subkeys;
  keychange(key, subkeys.bytes);

  CSecureBuffer<unsigned char[64]> bits, block, preOutput;
  CSecureBuffer<unsigned char[48]> mixed, keyBits;
  bit2byte(in, bits.bytes);
  Permute(block.bytes, bits.bytes, kInitialPermutation);
  // Both halves point into block, so the rounds update it in place.
  unsigned char* left = block.bytes;
  unsigned char* right = block.bytes + 32;

  for (int round = 0; round < 16; ++round) {
    Permute(mixed.bytes, right, kExpansion);
    // Decryption runs the same rounds with the subkeys in reverse order, so round 0 uses subkey 15
    // and no inverse S-boxes are needed.
    SubkeyBits(subkeys.bytes[decrypt ? 15 - round : round], keyBits.bytes);
    for (int i = 0; i < 48; ++i) mixed.bytes[i] ^= keyBits.bytes[i];
    s_replace(mixed.bytes);
    for (int i = 0; i < 32; ++i) {
      // The new right bit must be computed before left is overwritten. The old right half can be
      // replaced here because its expansion is already in mixed.
      const unsigned char newRight = left[i] ^ mixed.bytes[i];
      left[i] = right[i];
      right[i] = newRight;
    }
  }
  // The last round is not swapped: the output is R16 L16.
  std::memcpy(preOutput.bytes, right, 32);
  std::memcpy(preOutput.bytes + 32, left, 32);
  Permute(bits.bytes, preOutput.bytes, kFinalPermutation);
  // The input was fully unpacked before this first write to out, so in and out may be the same
  // buffer; the MAC functions rely on that.
  byte2bit(bits.bytes, out);
}

// Copies and pads (when needed) into work; returns the padded length or -1.
int PrepareEcbInput(unsigned char* work, const unsigned char* in, int length, int capacity) {
  if (length < 0 || length > capacity) return -1;
  if (length > 0) std::memcpy(work, in, length);
  // A multiple of 8 stays unpadded here, unlike in the MAC path. A length of 12 becomes 16 with
  // one 0x80 and three zero bytes.
  if (length % 8 != 0) {
    if ((length / 8 + 1) * 8 > capacity) return -1;
    pad80(work, &length);
  }
  return length;
}

void TripleDesBlock(const unsigned char* in, const unsigned char* key, unsigned char* out, bool decrypt) {
  CSecureBuffer<unsigned char[8]> step1, step2;
  // The first 8 key bytes are K1 and the next 8 are K2, used as encrypt K1, decrypt K2, encrypt
  // K1. With equal halves the first two steps cancel and plain DES remains.
  if (!decrypt) {
    endes(in, key, step1.bytes);
    undes(step1.bytes, key + 8, step2.bytes);
    endes(step2.bytes, key, out);
  } else {
    // Undoes the encryption steps from last to first, which again puts K1 at both ends.
    undes(in, key, step1.bytes);
    endes(step1.bytes, key + 8, step2.bytes);
    undes(step2.bytes, key, out);
  }
}

int TripleDesEcb(unsigned char* out, const unsigned char* in, int length, const unsigned char* key, bool decrypt) {
  CSecureBuffer<unsigned char[kTripleDesMaxLength]> work;
  const int padded = PrepareEcbInput(work.bytes, in, length, sizeof work.bytes);
  if (padded < 0) return 0;
  for (int offset = 0; offset < padded; offset += 8) TripleDesBlock(work.bytes + offset, key, out + offset, decrypt);
  return padded;
}

int DesEcb(unsigned char* out, const unsigned char* in, int length, const unsigned char* key, bool decrypt) {
  CSecureBuffer<unsigned char[kDesMaxLength]> work;
  const int padded = PrepareEcbInput(work.bytes, in, length, sizeof work.bytes);
  if (padded < 0) return 0;
  for (int offset = 0; offset < padded; offset += 8) {
    if (decrypt) undes(work.bytes + offset, key, out + offset);
    else endes(work.bytes + offset, key, out + offset);
  }
  return padded / 8;
}

// Copies data and always pads it; returns the padded length or -1 when it does not fit.
int PrepareMacInput(unsigned char* work, const unsigned char* data, int length) {
  // Room is needed for at least one padding byte, so a length of 8 already takes 16, just as 15
  // does.
  if (length < 0 || (length / 8 + 1) * 8 > kMacMaxLength) return -1;
  if (length > 0) std::memcpy(work, data, length);
  pad80(work, &length);
  return length;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

extern "C" {

void bit2byte(const unsigned char* bytes, unsigned char* bits) {
  // The top bit of each byte comes first, so 0x80 unpacks to a one followed by seven zeros.
  for (int i = 0; i < 64; ++i) bits[i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
}

void byte2bit(const unsigned char* bits, unsigned char* bytes) {
  for (int i = 0; i < 8; ++i) {
    unsigned char value = 0;
    for (int bit = 0; bit < 8; ++bit) value = static_cast<unsigned char>((value << 1) | (bits[i * 8 + bit] & 1));
    bytes[i] = value;
  }
}

// Derives 16 round keys from 8 key bytes. Each subkey byte holds one six-bit group in its low
// bits, the form SubkeyBits unpacks.
void keychange(const unsigned char* key, unsigned char subkeys[16][8]) {
  CSecureBuffer<unsigned char[64]> keyBits;
  CSecureBuffer<unsigned char[56]> cd;
  CSecureBuffer<unsigned char[48]> roundBits;
  bit2byte(key, keyBits.bytes);
  Permute(cd.bytes, keyBits.bytes, kPermutedChoice1);
  for (int round = 0; round < 16; ++round) {
    // The halves rotate separately and cumulatively: each round continues from the state the
    // previous one left.
    RotateLeft(cd.bytes, kShifts[round]);
    RotateLeft(cd.bytes + 28, kShifts[round]);
    Permute(roundBits.bytes, cd.bytes, kPermutedChoice2);
    for (int group = 0; group < 8; ++group) {
      unsigned char value = 0;
      for (int bit = 0; bit < 6; ++bit)
        value = static_cast<unsigned char>((value << 1) | roundBits.bytes[group * 6 + bit]);
      subkeys[round][group] = value;
    }
  }
}

void s_replace(unsigned char* bits) {
  CSecureBuffer<unsigned char[32]> substituted;
  for (int box = 0; box < 8; ++box) {
    const unsigned char* six = bits + box * 6;
    // The outer two bits choose the row and the inner four the column. For 011011 that is row 1,
    // column 13, where the first box holds 5.
    const int row = (six[0] << 1) | six[5];
    const int column = (six[1] << 3) | (six[2] << 2) | (six[3] << 1) | six[4];
    const unsigned char value = kSBoxes[box][row * 16 + column];
    for (int bit = 0; bit < 4; ++bit) substituted.bytes[box * 4 + bit] = (value >> (3 - bit)) & 1;
  }
  // Writes the first 32 of the 48 bits; the rest keep old values, which Crypt does not read.
  Permute(bits, substituted.bytes, kPermutationP);
}

void endes(const unsigned char* in, const unsigned char* key, unsigned char* out) { Crypt(in, key, out, false); }

void undes(const unsigned char* in, const unsigned char* key, unsigned char* out) { Crypt(in, key, out, true); }

// Appends 0x80 and then zeros up to a multiple of 8, updating the length in place. At least one
// byte is added, so the buffer needs up to 8 spare bytes: 8 grows to 16.
int pad80(unsigned char* buffer, int* length) {
  buffer[(*length)++] = 0x80;
  while (*length % 8 != 0) buffer[(*length)++] = 0x00;
  return 0;
}

int DesEnc(unsigned char* out, const unsigned char* in, int length, const unsigned char* key) {
  return DesEcb(out, in, length, key, false);
}

int DesDec(unsigned char* out, const unsigned char* in, int length, const unsigned char* key) {
  return DesEcb(out, in, length, key, true);
}

int TripleDesEnc(unsigned char* out, const unsigned char* in, int length, const unsigned char* key) {
  return TripleDesEcb(out, in, length, key, false);
}

int TripleDesDec(unsigned char* out, const unsigned char* in, int length, const unsigned char* key) {
  return TripleDesEcb(out, in, length, key, true);
}

// Chains the padded blocks from iv through single DES and gives out the first 4 bytes of the last
// result. Returns 1, or 0 with mac unwritten when the length is refused.
int mac_des(const unsigned char* key, const unsigned char* iv, const unsigned char* data, unsigned char* mac,
            int length) {
  CSecureBuffer<unsigned char[kMacMaxLength]> work;
  const int padded = PrepareMacInput(work.bytes, data, length);
  if (padded < 0) return 0;
  CSecureBuffer<unsigned char[8]> chain;
  std::memcpy(chain.bytes, iv, 8);
  for (int offset = 0; offset < padded; offset += 8) {
    // Mixing in the previous result makes the MAC depend on the order of the blocks as well as
    // their content.
    for (int i = 0; i < 8; ++i) chain.bytes[i] ^= work.bytes[offset + i];
    endes(chain.bytes, key, chain.bytes);
  }
  std::memcpy(mac, chain.bytes, 4);
  return 1;
}

// Takes a 16-byte key, yet the chain itself runs under K1 alone; K2 enters after the last block.
int mac_3des(const unsigned char* key, const unsigned char* iv, const unsigned char* data, unsigned char* mac,
             int length) {
  CSecureBuffer<unsigned char[kMacMaxLength]> work;
  const int padded = PrepareMacInput(work.bytes, data, length);
  if (padded < 0) return 0;
  CSecureBuffer<unsigned char[8]> chain;
  std::memcpy(chain.bytes, iv, 8);
  for (int offset = 0; offset < padded; offset += 8) {
    for (int i = 0; i < 8; ++i) chain.bytes[i] ^= work.bytes[offset + i];
    endes(chain.bytes, key, chain.bytes);
  }
  // Retail MAC: the last block also goes through decrypt-K2, encrypt-K1.
  undes(chain.bytes, key + 8, chain.bytes);
  endes(chain.bytes, key, chain.bytes);
  std::memcpy(mac, chain.bytes, 4);
  return 1;
}

// Derives a 16-byte key from 8 data bytes: the left half encrypts the data, the right half its
// bitwise complement. Both inputs are exactly one block, so neither is padded and each call writes
// 8 bytes.
int GetDriverKey(const unsigned char* master, const unsigned char* data, unsigned char* out) {
  CSecureBuffer<unsigned char[8]> complement;
  for (int i = 0; i < 8; ++i) complement.bytes[i] = static_cast<unsigned char>(~data[i]);
  TripleDesEnc(out, data, 8, master);
  TripleDesEnc(out + 8, complement.bytes, 8, master);
  return 1;
}

void KeyXors(const unsigned char* key, unsigned char* out) {
  // Folds a 16-byte key into 8 bytes.
  for (int i = 0; i < 8; ++i) out[i] = key[i] ^ key[8 + i];
}

int asc_to_hex(const char* text, unsigned char* bytes, int length) {
  // The length counts characters, and an odd last one is ignored. Pairs before a bad digit have
  // already been stored when 0 is returned.
  for (int i = 0; i + 1 < length; i += 2) {
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return 0;
    bytes[i / 2] = static_cast<unsigned char>((high << 4) | low);
  }
  // The result is the first decoded byte, not a count: "3B0F" returns 0x3B.
  return length >= 2 ? bytes[0] : 0;
}

// The text needs two characters per byte plus the terminator, so 3 bytes take 7.
void hex_to_asc(const unsigned char* bytes, char* text, int length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < length; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  // A negative length is treated as 0, which keeps the terminator at the start of the text.
  text[2 * (length > 0 ? length : 0)] = '\0';
}

uint32_t arr_hextoint(const unsigned char* bytes, int length) {
  uint32_t value = 0;
  // The first byte is the most significant: 01 02 gives 258. Beyond four bytes the earlier ones
  // are shifted out.
  for (int i = 0; i < length; ++i) value = (value << 8) | bytes[i];
  return value;
}

void arr_inttohex(uint32_t value, unsigned char* bytes, int length) {
  // Filling from the end puts the low byte last: 258 in four bytes is 00 00 01 02. A shorter array
  // keeps the low bytes and drops the rest.
  for (int i = length - 1; i >= 0; --i) {
    bytes[i] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

int arr_HexCompare(const unsigned char* a, const unsigned char* b, int length) {
  // Equality gives 1, the opposite sense of memcmp, and a length of zero or less counts as equal.
  return length <= 0 || std::memcmp(a, b, length) == 0 ? 1 : 0;
}

// Reverses the order of the units but not the bytes inside them. With unit 2, 01 02 03 04 05
// becomes 03 04 01 02 05; the incomplete tail stays in place.
void TurnString(unsigned char* buffer, int length, int unit) {
  if (unit <= 0 || length <= 0 || length > kTurnStringMaxLength) return;
  CSecureBuffer<unsigned char[kTurnStringMaxLength]> work;
  const int units = length / unit;
  for (int i = 0; i < units; ++i) std::memcpy(work.bytes + i * unit, buffer + (units - 1 - i) * unit, unit);
  std::memcpy(buffer, work.bytes, units * unit);
}

void arr_int2TyteArr(long value, unsigned char* bytes, int length, int base, int reverse) {
  if (base < 2) return;
  // Digits come out lowest first, and the loop stops once the value is used up. Positions above
  // the last digit keep what the caller had there, so zeros must be set beforehand.
  for (int i = 0; value > 0 && i < length; ++i) {
    bytes[i] = static_cast<unsigned char>(value % base);
    value /= base;
  }
  // The whole length is reversed, not just the digits written: 10 in base 2 over four places turns
  // from 0 1 0 1 into 1 0 1 0.
  if (reverse) TurnString(bytes, length, 1);
}

long arr_TyteArr2int(const unsigned char* bytes, int length, int base, int firstIsMostSignificant) {
  long value = 0;
  // Each step multiplies by the base and adds a digit. The digits 1 2 in base 10 give 12 with the
  // flag set and 21 without it.
  for (int i = 0; i < length; ++i) value = value * base + bytes[firstIsMostSignificant ? i : length - 1 - i];
  return value;
}

}  // extern "C"
