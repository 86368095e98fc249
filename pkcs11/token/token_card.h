// SPDX-License-Identifier: Apache-2.0
// The card's data areas and key records for the object store, through the
// token's library handle, inside a card sequence the caller holds.
#pragma once

#include "store/card_io.h"
#include "token/token.h"

namespace tkrvx {

class Token::Card final : public CardIo {
 public:
  explicit Card(Token& token) : m_token(token) {}

  CK_RV Open(Area area) override;
  CK_RV Read(uint32_t offset, uint32_t len, uint8_t* data) override;
  CK_RV Write(uint32_t offset, uint32_t len, const uint8_t* data) override;
  CK_RV WriteKey(uint32_t keyIndex, uint32_t keyType, const void* key) override;

 private:
  Token& m_token;
};

}  // namespace tkrvx
