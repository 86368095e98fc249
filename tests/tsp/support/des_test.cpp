// SPDX-License-Identifier: Apache-2.0
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "support/des.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Compares single DES, two-key triple DES, the padding, the two MACs and the key derivation with
// published vectors or with results rebuilt from OpenSSL's block cipher. Hex text or random bytes
// become byte vectors, pass through the code under test into fixed buffers and are compared byte
// for byte. The padding and derivation tests take endes and TripleDesEnc as their own reference,
// so their results mean something only while the OpenSSL comparisons pass. The byte helpers at the
// end are checked with fixed numbers.
Bytes FromHex(const std::string& hex) {
  Bytes out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

// There is no fixed seed, so the inputs differ on each run and a failing round cannot be replayed.
Bytes RandomBytes(size_t n) {
  Bytes out(n);
  RAND_bytes(out.data(), static_cast<int>(n));
  return out;
}

// Handles exactly one block in ECB mode and reads the first 8 bytes of key. The unchecked key
// setup skips the parity and weak-key tests, which most random keys would fail on parity alone.
Bytes OpenSslDes(const Bytes& block, const Bytes& key, bool encrypt) {
  DES_key_schedule schedule;
  DES_cblock k;
  std::memcpy(k, key.data(), 8);
  DES_set_key_unchecked(&k, &schedule);
  Bytes out(8);
  DES_ecb_encrypt(reinterpret_cast<DES_cblock*>(const_cast<unsigned char*>(block.data())),
                  reinterpret_cast<DES_cblock*>(out.data()), &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  return out;
}

// Retail MAC from OpenSSL's primitives: CBC under K1, then D(K2), E(K1) on the last block.
Bytes OpenSslRetailMac(const Bytes& key, const Bytes& iv, Bytes data) {
  // The 0x80 byte is added even to aligned data, so 8 bytes grow to 16 and empty data becomes one
  // block of 80 and seven zeros.
  data.push_back(0x80);
  while (data.size() % 8) data.push_back(0);
  Bytes chain = iv;
  const Bytes k1(key.begin(), key.begin() + 8), k2(key.begin() + 8, key.end());
  // CBC without keeping the ciphertext: chain carries the last block forward, starting from the
  // IV.
  for (size_t off = 0; off < data.size(); off += 8) {
    for (int i = 0; i < 8; ++i) chain[i] ^= data[off + i];
    chain = OpenSslDes(chain, k1, true);
  }
  // The loop has already applied E(K1) to the last block, so D(K2) and E(K1) complete a triple
  // encryption of that block alone.
  chain = OpenSslDes(OpenSslDes(chain, k2, false), k1, true);
  // The MAC is the leftmost four bytes of the final block.
  chain.resize(4);
  return chain;
}

// One known answer; each field is 16 hex digits, which FromHex turns into 8 bytes.
struct DesVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS 46-3 worked example and NIST SP 800-17 known-answer entries.
constexpr DesVector kPublishedVectors[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
};

TEST(Des, PublishedVectors) {
  for (const auto& v : kPublishedVectors) {
    const Bytes key = FromHex(v.key), plain = FromHex(v.plain), cipher = FromHex(v.cipher);
    unsigned char out[8];
    endes(plain.data(), key.data(), out);
    EXPECT_EQ(Bytes(out, out + 8), cipher) << v.key << " " << v.plain;
    // Decryption starts from the published ciphertext, not from out, so an error in endes cannot
    // hide one in undes.
    undes(cipher.data(), key.data(), out);
    EXPECT_EQ(Bytes(out, out + 8), plain) << v.key << " " << v.cipher;
  }
}

TEST(Des, MatchesOpenSslOnRandomBlocks) {
  for (int round = 0; round < 200; ++round) {
    const Bytes key = RandomBytes(8), block = RandomBytes(8);
    unsigned char out[8];
    endes(block.data(), key.data(), out);
    ASSERT_EQ(Bytes(out, out + 8), OpenSslDes(block, key, true));
    // The random block serves as ciphertext here, which checks undes on its own instead of as a
    // round trip.
    undes(block.data(), key.data(), out);
    ASSERT_EQ(Bytes(out, out + 8), OpenSslDes(block, key, false));
  }
}

TEST(TripleDes, MatchesOpenSslEdeAndReducesToDesForEqualHalves) {
  for (int round = 0; round < 50; ++round) {
    const Bytes key = RandomBytes(16), data = RandomBytes(24);
    DES_key_schedule s1, s2;
    DES_set_key_unchecked(reinterpret_cast<DES_cblock*>(const_cast<unsigned char*>(key.data())), &s1);
    DES_set_key_unchecked(reinterpret_cast<DES_cblock*>(const_cast<unsigned char*>(key.data() + 8)), &s2);
    Bytes expected(24), out(24), back(24);
    // OpenSSL's call takes one block at a time, so the three blocks are encrypted separately, as
    // ECB. Passing s1 again as the third key gives the two-key form.
    for (int off = 0; off < 24; off += 8)
      DES_ecb3_encrypt(reinterpret_cast<DES_cblock*>(const_cast<unsigned char*>(data.data() + off)),
                       reinterpret_cast<DES_cblock*>(expected.data() + off), &s1, &s2, &s1, DES_ENCRYPT);
    // The result is the output length in bytes: 24 in, 24 out, so aligned input gets no padding
    // block.
    ASSERT_EQ(TripleDesEnc(out.data(), data.data(), 24, key.data()), 24);
    ASSERT_EQ(out, expected);
    ASSERT_EQ(TripleDesDec(back.data(), out.data(), 24, key.data()), 24);
    ASSERT_EQ(back, data);
  }
  // With K1 equal to K2 the decryption in the middle undoes the first encryption, leaving a single
  // DES encryption under that key.
  const Bytes halfKey = RandomBytes(8), block = RandomBytes(8);
  Bytes doubled = halfKey;
  doubled.insert(doubled.end(), halfKey.begin(), halfKey.end());
  unsigned char triple[8], single[8];
  TripleDesEnc(triple, block.data(), 8, doubled.data());
  endes(block.data(), halfKey.data(), single);
  EXPECT_EQ(0, std::memcmp(triple, single, 8));
}

TEST(Des, EcbPadsOnlyPartialInputsAndCountsAsSpecified) {
  const Bytes key = RandomBytes(8), key16 = RandomBytes(16);
  unsigned char out[32];
  const unsigned char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The two functions report success differently: DesEnc gives 1 here, while TripleDesEnc gives
  // the 8 bytes written.
  EXPECT_EQ(DesEnc(out, eight, 8, key.data()), 1);
  EXPECT_EQ(TripleDesEnc(out, eight, 8, key16.data()), 8);

  const unsigned char five[5] = {1, 2, 3, 4, 5};
  // Five bytes are filled up to eight with 80 00 00; encrypting this by hand must match what
  // DesEnc makes of the short input.
  const unsigned char fivePadded[8] = {1, 2, 3, 4, 5, 0x80, 0, 0};
  unsigned char viaPad[8];
  EXPECT_EQ(DesEnc(out, five, 5, key.data()), 1);
  endes(fivePadded, key.data(), viaPad);
  EXPECT_EQ(0, std::memcmp(out, viaPad, 8));

  unsigned char decrypted[8];
  // DesDec does not strip the padding, so the caller gets 80 00 00 back after the five data bytes
  // and must know the real length.
  EXPECT_EQ(DesDec(decrypted, out, 8, key.data()), 1);
  EXPECT_EQ(0, std::memcmp(decrypted, fivePadded, 8));
}

TEST(Des, RefusesInputsBeyondWorkingBuffers) {
  const Bytes key = RandomBytes(16);
  Bytes in(300), out(320);
  // One byte over the limit is refused with 0, and so is a negative length below.
  EXPECT_EQ(DesEnc(out.data(), in.data(), kDesMaxLength + 1, key.data()), 0);
  EXPECT_EQ(TripleDesEnc(out.data(), in.data(), kTripleDesMaxLength + 1, key.data()), 0);
  EXPECT_EQ(TripleDesEnc(out.data(), in.data(), -1, key.data()), 0);
  unsigned char mac[4];
  // Padding adds one to eight bytes to the data, so a length equal to the limit is already
  // refused, while eight bytes less is accepted.
  EXPECT_EQ(mac_des(key.data(), key.data(), in.data(), mac, kMacMaxLength), 0);
  EXPECT_EQ(mac_3des(key.data(), key.data(), in.data(), mac, kMacMaxLength - 8), 1);
}

// pad80 works in place and updates the length, so the buffer needs room for up to eight more
// bytes.
TEST(Pad80, AddsWholeBlockOnAlignedInputAndSingleByteOnSevenMod8) {
  unsigned char buf[24] = {};
  int length = 8;
  pad80(buf, &length);
  EXPECT_EQ(length, 16);
  const unsigned char tail[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(buf + 8, tail, 8));
  // Seven bytes leave room for the 0x80 alone. buf[7] was zero until now, so the check below sees
  // this call's write.
  length = 7;
  pad80(buf, &length);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(buf[7], 0x80);
  length = 0;
  pad80(buf, &length);
  EXPECT_EQ(length, 8);
}

TEST(Mac, DesMacChainsDataAndPaddingBlocks) {
  const Bytes key = RandomBytes(8), iv = RandomBytes(8), data = RandomBytes(8);
  unsigned char mac[4];
  EXPECT_EQ(mac_des(key.data(), iv.data(), data.data(), mac, 8), 1);
  Bytes chain = iv;
  for (int i = 0; i < 8; ++i) chain[i] ^= data[i];
  chain = OpenSslDes(chain, key, true);
  // The second block is pure padding, 80 and seven zeros, so the XOR changes just the first byte
  // of the chain.
  chain[0] ^= 0x80;
  chain = OpenSslDes(chain, key, true);
  EXPECT_EQ(Bytes(mac, mac + 4), Bytes(chain.begin(), chain.begin() + 4));
}

TEST(Mac, TripleDesMacIsTheRetailMac) {
  // The lengths sit around the block edge: 7 is padded to 8, 8 to 16, 9 to 16 and 31 to 32. Zero
  // leaves a block of padding alone.
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 31u, 200u}) {
    const Bytes key = RandomBytes(16), iv = RandomBytes(8), data = RandomBytes(length);
    unsigned char mac[4];
    ASSERT_EQ(mac_3des(key.data(), iv.data(), data.data(), mac, static_cast<int>(length)), 1);
    EXPECT_EQ(Bytes(mac, mac + 4), OpenSslRetailMac(key, iv, data)) << "length " << length;
  }
}

TEST(DriverKey, EncryptsValueAndItsComplement) {
  const Bytes master = RandomBytes(16), value = RandomBytes(8);
  unsigned char derived[16], expectedLeft[8], expectedRight[8], complement[8];
  EXPECT_EQ(GetDriverKey(master.data(), value.data(), derived), 1);
  // The right half of the derived key encrypts the bitwise complement of the value, the left half
  // the value itself, both under the same master key.
  for (int i = 0; i < 8; ++i) complement[i] = static_cast<unsigned char>(~value[i]);
  TripleDesEnc(expectedLeft, value.data(), 8, master.data());
  TripleDesEnc(expectedRight, complement, 8, master.data());
  EXPECT_EQ(0, std::memcmp(derived, expectedLeft, 8));
  EXPECT_EQ(0, std::memcmp(derived + 8, expectedRight, 8));

  unsigned char xored[8];
  // KeyXors folds a 16-byte key into 8 bytes by XORing its two halves.
  KeyXors(master.data(), xored);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(xored[i], master[i] ^ master[8 + i]);
}

TEST(ByteHelpers, HexTextConversions) {
  const unsigned char two[2] = {0x01, 0xAB};
  // Two bytes give four digits, and the fifth place is for the terminating zero.
  char text[5];
  hex_to_asc(two, text, 2);
  EXPECT_STREQ(text, "01AB");

  unsigned char bytes[4] = {};
  // On success the return value is the first converted byte; a character that is no hex digit
  // gives 0, as the G below does.
  EXPECT_EQ(asc_to_hex("a1B2", bytes, 4), 0xA1);
  EXPECT_EQ(bytes[1], 0xB2);
  EXPECT_EQ(asc_to_hex("12G4", bytes, 4), 0);
  EXPECT_EQ(bytes[0], 0x12);                     // converted pairs stay written
  EXPECT_EQ(asc_to_hex("345", bytes, 3), 0x34);  // odd final character ignored
}

TEST(ByteHelpers, IntegerConversions) {
  const unsigned char big[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  EXPECT_EQ(arr_hextoint(big, 2), 0x1122u);
  // Big-endian input longer than four bytes keeps its last four, so 11 22 drops out.
  EXPECT_EQ(arr_hextoint(big, 6), 0x33445566u);

  unsigned char out[6];
  // The 0xEE filling shows that the two leading zeros are written by the call and were not there
  // before.
  std::memset(out, 0xEE, sizeof out);
  arr_inttohex(0xA1B2C3D4u, out, 6);
  const unsigned char expected[6] = {0, 0, 0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(0, std::memcmp(out, expected, 6));

  // The result is 1 for equal and 0 for different, the opposite sense of memcmp.
  EXPECT_EQ(arr_HexCompare(big, big, 6), 1);
  EXPECT_EQ(arr_HexCompare(big, expected, 6), 0);

  unsigned char units[6] = {1, 2, 3, 4, 5, 6};
  // Reverses the order of the two-byte units but keeps the bytes inside each: 12 34 56 becomes 56
  // 34 12.
  TurnString(units, 6, 2);
  const unsigned char turned[6] = {5, 6, 3, 4, 1, 2};
  EXPECT_EQ(0, std::memcmp(units, turned, 6));

  unsigned char digits[4] = {9, 9, 9, 9};
  // The last argument picks the digit order: 0 puts the lowest digit first, 1 the highest. 123 in
  // base 10 needs three places, so the fourth keeps its 9.
  arr_int2TyteArr(123, digits, 4, 10, 0);
  const unsigned char lsbFirst[4] = {3, 2, 1, 9};
  EXPECT_EQ(0, std::memcmp(digits, lsbFirst, 4));
  arr_int2TyteArr(123, digits, 3, 10, 1);
  const unsigned char msbFirst[4] = {1, 2, 3, 9};
  EXPECT_EQ(0, std::memcmp(digits, msbFirst, 4));
  EXPECT_EQ(arr_TyteArr2int(msbFirst, 3, 10, 1), 123);
  EXPECT_EQ(arr_TyteArr2int(lsbFirst, 3, 10, 0), 123);
  arr_int2TyteArr(0, digits, 4, 10, 0);
  EXPECT_EQ(0, std::memcmp(digits, msbFirst, 4));  // nothing written for 0
}

}  // namespace
