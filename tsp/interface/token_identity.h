// SPDX-License-Identifier: Apache-2.0
// What the library tells the loading module about itself and the token model.
// The loading module matches tokens against the answer-to-reset pattern and
// recognises this library by the provider identifier, so both are fixed here.
#pragma once

#include <cstdint>

namespace tkr9k_identity {

inline constexpr char kDescription[] = "Tokra9000 TSP";
inline constexpr char kModelName[] = "Tokra9000";

// 6f1c2a94-3b7e-4d15-a8c0-5e92d7b4310a
inline constexpr uint8_t kProviderId[16] = {0x6F, 0x1C, 0x2A, 0x94, 0x3B, 0x7E, 0x4D, 0x15,
                                            0xA8, 0xC0, 0x5E, 0x92, 0xD7, 0xB4, 0x31, 0x0A};

// The answer-to-reset in the library's 18-byte form: a leading 00, then 3B 0F
// and the fifteen historical bytes 00 00 'T' 'K' 'R' <version> '9' '0' '0' '0'
// 00 01 and three free bytes. Positions the mask clears vary between tokens.
inline constexpr uint32_t kAtrPatternLength = 18;
inline constexpr uint8_t kAtrPattern[kAtrPatternLength] = {0x00, 0x3B, 0x0F, 0x00, 0x00, 0x54, 0x4B, 0x52, 0x00,
                                                           0x39, 0x30, 0x30, 0x30, 0x00, 0x01, 0x00, 0x00, 0x00};
inline constexpr uint8_t kAtrMask[kAtrPatternLength] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};

// Version of the library reported by TSPGetVersion.
inline constexpr uint8_t kLibraryVersion[2] = {1, 0};

}  // namespace tkr9k_identity
