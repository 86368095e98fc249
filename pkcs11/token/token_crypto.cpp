// SPDX-License-Identifier: Apache-2.0
// The card's RSA private-key operations, its key pair generation and its
// random numbers. Each runs in a card sequence of its own that first enters
// the PKI application: another process may have selected elsewhere since.
#include <algorithm>
#include <climits>

#include "token/token.h"

namespace tkrvx {

namespace {

// Random bytes per card sequence: other processes' commands get their turn
// between the parts of a long request.
constexpr CK_ULONG kRandomPart = 256;
constexpr uint32_t kMaxModulusBytes = 256;
// The library wants room for more than three exponent bytes.
constexpr uint32_t kExponentRoom = 8;

std::vector<CK_BYTE> WithoutLeadingZeros(const CK_BYTE* number, uint32_t len) {
  const CK_BYTE* first = std::find_if(number, number + len, [](CK_BYTE byte) { return byte != 0; });
  return std::vector<CK_BYTE>(first, number + len);
}

}  // namespace

CK_RV Token::PrivateKeyOperation(uint32_t keyIndex, TspRsaMechanism mechanism, std::span<const CK_BYTE> in,
                                 std::span<CK_BYTE> out) const {
  if (in.size() > kMaxModulusBytes || out.size() > kMaxModulusBytes) return CKR_DATA_LEN_RANGE;
  const CardSequence sequence(*this);
  if (!sequence.Held()) return Failure(TR_LOCK_FAILED);
  uint32_t rv = m_driver.ChangeToPKIApp(m_handle);
  uint32_t len = static_cast<uint32_t>(out.size());
  if (rv == TR_OK) {
    rv = m_driver.Sign(m_handle, keyIndex, mechanism, in.data(), static_cast<uint32_t>(in.size()), out.data(), &len);
  }
  if (rv != TR_OK) return Failure(rv);
  return len == out.size() ? CKR_OK : CKR_DEVICE_ERROR;
}

CK_RV Token::GenerateKeyPair(uint32_t keyIndex, CK_ULONG modulusBits, std::vector<CK_BYTE>& modulus,
                             std::vector<CK_BYTE>& publicExponent) const {
  if (keyIndex > UINT8_MAX || modulusBits > UINT32_MAX) return CKR_ARGUMENTS_BAD;
  const CardSequence sequence(*this);
  if (!sequence.Held()) return Failure(TR_LOCK_FAILED);
  // The card generates both halves in the public key's record.
  const uint8_t index = static_cast<uint8_t>(keyIndex);
  uint32_t rv = m_driver.ChangeToPKIApp(m_handle);
  if (rv == TR_OK) rv = m_driver.GenKeyPair(m_handle, _TSP_KEY_PAIR_INDEX{index, index}, modulusBits);
  CK_BYTE n[kMaxModulusBytes];
  CK_BYTE e[kExponentRoom];
  _TSP_PUBLIC_KEY key{sizeof n, sizeof e, n, e};
  if (rv == TR_OK) rv = m_driver.ReadKey(m_handle, keyIndex, kKeyPublic, &key);
  if (rv != TR_OK) return Failure(rv);
  if (key.ulModulusLen > sizeof n || key.ulExponentLen > sizeof e) return CKR_DEVICE_ERROR;
  modulus = WithoutLeadingZeros(n, key.ulModulusLen);
  publicExponent = WithoutLeadingZeros(e, key.ulExponentLen);
  return modulus.empty() || publicExponent.empty() ? CKR_DEVICE_ERROR : CKR_OK;
}

CK_RV Token::GenerateRandom(CK_BYTE* data, CK_ULONG len) const {
  for (CK_ULONG done = 0; done < len;) {
    const CK_ULONG part = std::min(kRandomPart, len - done);
    const CardSequence sequence(*this);
    if (!sequence.Held()) return Failure(TR_LOCK_FAILED);
    const uint32_t rv = m_driver.GenRandom(m_handle, static_cast<uint32_t>(part), data + done);
    if (rv != TR_OK) return Failure(rv);
    done += part;
  }
  return CKR_OK;
}

}  // namespace tkrvx
