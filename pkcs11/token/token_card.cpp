// SPDX-License-Identifier: Apache-2.0
// The object store's access to the card: the data areas, opened only when the
// store turns to the other one, reads and writes through the library, and key
// records.
#include "token/token_card.h"

namespace tkrvx {

CK_RV Token::Card::Open(Area area) {
  if (m_token.m_openArea == area) return CKR_OK;
  // A failed open leaves the handle without an open area.
  m_token.m_openArea.reset();
  _TSP_FILE_INFO info{};
  const uint32_t rv =
      m_token.m_driver.OpenFile(m_token.m_handle, area == Area::kPublic ? kPublicArea : kPrivateArea, &info);
  if (rv != TR_OK) return m_token.Failure(rv);
  m_token.m_openArea = area;
  return CKR_OK;
}

CK_RV Token::Card::Read(uint32_t offset, uint32_t len, uint8_t* data) {
  if (!m_token.m_openArea) return CKR_GENERAL_ERROR;
  const uint32_t rv = m_token.m_driver.ReadBinary(m_token.m_handle, offset, len, data);
  return rv == TR_OK ? CKR_OK : m_token.Failure(rv);
}

CK_RV Token::Card::Write(uint32_t offset, uint32_t len, const uint8_t* data) {
  if (!m_token.m_openArea) return CKR_GENERAL_ERROR;
  const uint32_t rv = m_token.m_driver.WriteBinary(m_token.m_handle, offset, len, data);
  return rv == TR_OK ? CKR_OK : m_token.Failure(rv);
}

CK_RV Token::Card::WriteKey(uint32_t keyIndex, uint32_t keyType, const void* key) {
  const uint32_t rv = m_token.m_driver.WriteKey(m_token.m_handle, keyIndex, keyType, key);
  return rv == TR_OK ? CKR_OK : m_token.Failure(rv);
}

CK_RV Token::WithCard(const std::function<CK_RV(CardIo&)>& work) {
  const CardSequence sequence(*this);
  if (!sequence.Held()) return Failure(TR_LOCK_FAILED);
  Card card(*this);
  return work(card);
}

}  // namespace tkrvx
