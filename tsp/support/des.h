// SPDX-License-Identifier: Apache-2.0
// DES, two-key triple DES and the MACs of the token's secure messaging, plus the
// byte helpers around them. Everything works on caller buffers; nothing is kept.
#pragma once

#include <cstdint>

#include "export.h"

// Largest inputs (after padding) the working buffers take; longer inputs are refused.
inline constexpr int kDesMaxLength = 128;
inline constexpr int kTripleDesMaxLength = 256;
inline constexpr int kMacMaxLength = 256;
inline constexpr int kTurnStringMaxLength = 1024;

extern "C" {

TKR9K_EXPORT void endes(const unsigned char* in, const unsigned char* key, unsigned char* out);
TKR9K_EXPORT void undes(const unsigned char* in, const unsigned char* key, unsigned char* out);
// Round keys: 16 rows of 8 six-bit groups, one group per byte (48 bits a round).
TKR9K_EXPORT void keychange(const unsigned char* key, unsigned char subkeys[16][8]);
// In: 48 one-bit bytes (expanded half block XOR round key). Out: the first 32 hold P(S(...)).
TKR9K_EXPORT void s_replace(unsigned char* bits);
TKR9K_EXPORT void bit2byte(const unsigned char* bytes, unsigned char* bits);
TKR9K_EXPORT void byte2bit(const unsigned char* bits, unsigned char* bytes);

// ISO/IEC 9797-1 padding method 2: 0x80, then zeros to a multiple of 8.
TKR9K_EXPORT int pad80(unsigned char* buffer, int* length);

// ECB over short buffers; an input whose length is not a multiple of 8 is padded first.
// DesEnc/DesDec return the number of blocks, the triple-DES forms the number of bytes;
// 0 for a negative length or one beyond the working buffer.
TKR9K_EXPORT int DesEnc(unsigned char* out, const unsigned char* in, int length, const unsigned char* key);
TKR9K_EXPORT int DesDec(unsigned char* out, const unsigned char* in, int length, const unsigned char* key);
TKR9K_EXPORT int TripleDesEnc(unsigned char* out, const unsigned char* in, int length, const unsigned char* key);
TKR9K_EXPORT int TripleDesDec(unsigned char* out, const unsigned char* in, int length, const unsigned char* key);

// 4-byte MACs: ISO/IEC 9797-1 algorithm 1 (single DES CBC) and algorithm 3 (retail MAC).
// Return 1, or 0 when the padded data would not fit the working buffer.
TKR9K_EXPORT int mac_des(const unsigned char* key, const unsigned char* iv, const unsigned char* data,
                         unsigned char* mac, int length);
TKR9K_EXPORT int mac_3des(const unsigned char* key, const unsigned char* iv, const unsigned char* data,
                          unsigned char* mac, int length);

TKR9K_EXPORT int GetDriverKey(const unsigned char* master, const unsigned char* data, unsigned char* out);
TKR9K_EXPORT void KeyXors(const unsigned char* key, unsigned char* out);

TKR9K_EXPORT int asc_to_hex(const char* text, unsigned char* bytes, int length);
TKR9K_EXPORT void hex_to_asc(const unsigned char* bytes, char* text, int length);
TKR9K_EXPORT uint32_t arr_hextoint(const unsigned char* bytes, int length);
TKR9K_EXPORT void arr_inttohex(uint32_t value, unsigned char* bytes, int length);
TKR9K_EXPORT int arr_HexCompare(const unsigned char* a, const unsigned char* b, int length);
TKR9K_EXPORT void TurnString(unsigned char* buffer, int length, int unit);
TKR9K_EXPORT void arr_int2TyteArr(long value, unsigned char* bytes, int length, int base, int reverse);
TKR9K_EXPORT long arr_TyteArr2int(const unsigned char* bytes, int length, int base, int firstIsMostSignificant);

}  // extern "C"
