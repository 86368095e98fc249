// SPDX-License-Identifier: Apache-2.0
// A virtual token opened by the module's token layer alone, its user logged
// in, with the fixed test keys in key records 0 (1024 bits) and 1 (2048
// bits) and a key source that hands them out.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card_keys.h"
#include "driver/tsp_driver.h"
#include "token/token.h"

namespace p11_test {

// Handles of the fake key source.
inline constexpr CK_OBJECT_HANDLE kPrivate1024 = 1;
inline constexpr CK_OBJECT_HANDLE kPublic1024 = 2;
inline constexpr CK_OBJECT_HANDLE kPrivate2048 = 3;
inline constexpr CK_OBJECT_HANDLE kPublic2048 = 4;

class TokenTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // The handles of the key pair of that many bits.
  static CK_OBJECT_HANDLE PrivateHandle(int bits) { return bits == 1024 ? kPrivate1024 : kPrivate2048; }
  static CK_OBJECT_HANDLE PublicHandle(int bits) { return bits == 1024 ? kPublic1024 : kPublic2048; }
  EVP_PKEY* HostKey(int bits) const { return bits == 1024 ? key1024.get() : key2048.get(); }
  // Command APDUs of the card since the last call that start with prefix.
  size_t CommandsStartingWith(const std::string& prefix);

  tkr9k_test::VirtualToken card;
  tkrvx::TspDriver driver;
  std::unique_ptr<tkrvx::Token> token;
  Pkey key1024;
  Pkey key2048;
  FakeKeySource keys;
};

}  // namespace p11_test
