// SPDX-License-Identifier: Apache-2.0
// The card's status words and the PIN state bits, shared by the library, the module and the virtual token.
#pragma once
// The library reads these words from the card, the module from the replies of direct
// commands, and the virtual token answers with them, so all three must agree on one
// table. Names follow the meanings ISO/IEC 7816-4 gives the values.
#include <cstddef>
#include <cstdint>

namespace card {

inline constexpr uint16_t kSwSuccess = 0x9000;
// SW1 61: SW2 more bytes wait for GET RESPONSE.
inline constexpr uint8_t kSw1BytesAvailable = 0x61;
inline constexpr uint16_t kSwBytesAvailable = 0x6100;
inline constexpr uint16_t kSwEndOfFileReached = 0x6282;
// 63 Cx: verification failed, x tries left.
inline constexpr uint16_t kSwVerifyFailed = 0x63C0;
inline constexpr uint16_t kSwWrongLength = 0x6700;
inline constexpr uint16_t kSwSecurityStatusNotSatisfied = 0x6982;
inline constexpr uint16_t kSwAuthenticationBlocked = 0x6983;
inline constexpr uint16_t kSwConditionsNotSatisfied = 0x6985;
inline constexpr uint16_t kSwNoCurrentEf = 0x6986;
inline constexpr uint16_t kSwIncorrectSmDataObjects = 0x6988;
inline constexpr uint16_t kSwIncorrectData = 0x6A80;
inline constexpr uint16_t kSwFileNotFound = 0x6A82;
inline constexpr uint16_t kSwNotEnoughMemory = 0x6A84;
inline constexpr uint16_t kSwIncorrectP1P2 = 0x6A86;
inline constexpr uint16_t kSwReferencedDataNotFound = 0x6A88;
inline constexpr uint16_t kSwFileExists = 0x6A89;
// READ and UPDATE BINARY: the offset lies outside the file.
inline constexpr uint16_t kSwWrongP1P2 = 0x6B00;
// SW2: the number of bytes available.
inline constexpr uint16_t kSwWrongLe = 0x6C00;
inline constexpr uint16_t kSwInsNotSupported = 0x6D00;
inline constexpr uint16_t kSwClaNotSupported = 0x6E00;
// The card's own: an SSF33 or SCB2 command for an algorithm the card does not carry.
inline constexpr uint16_t kSwAlgorithmAbsent = 0x9090;

// The library's own words for commands that got no answer of the card: a protected
// command it could not build takes the value of incorrect secure messaging data, a
// failed exchange a word no card sends.
inline constexpr uint16_t kSwBuildFailed = kSwIncorrectSmDataObjects;
inline constexpr uint16_t kSwExchangeFailed = 0x0000;

constexpr uint16_t SwVerifyFailed(unsigned triesLeft) {
  return static_cast<uint16_t>(kSwVerifyFailed | (triesLeft & 0x0F));
}
constexpr bool IsSwVerifyFailed(uint16_t sw) { return (sw & 0xFFF0) == kSwVerifyFailed; }
constexpr unsigned SwTriesLeft(uint16_t sw) { return sw & 0x0F; }
// SW2 00 stands for 256 bytes or more.
constexpr uint16_t SwBytesAvailable(std::size_t count) {
  return static_cast<uint16_t>(kSwBytesAvailable | (count >= 256 ? 0 : count));
}

// The flags of the PIN information block (the values of the PKCS#11 token flags of the
// same meaning, besides the two bits of the library's own).
inline constexpr uint32_t kPinFailedLogin = 0x00000001;  // any failed or blocked verification; never cleared
inline constexpr uint32_t kPinInitialFlags = 0x00000004;
inline constexpr uint32_t kUserPinCountLow = 0x00010000;
inline constexpr uint32_t kUserPinFinalTry = 0x00020000;
inline constexpr uint32_t kUserPinLocked = 0x00040000;
inline constexpr uint32_t kSoPinCountLow = 0x00100000;
inline constexpr uint32_t kSoPinFinalTry = 0x00200000;
inline constexpr uint32_t kSoPinLocked = 0x00400000;

}  // namespace card
