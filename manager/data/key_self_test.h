// SPDX-License-Identifier: Apache-2.0
// The self-test of a key pair on the token: the token signs a fresh random challenge, the
// host checks the signature with the certificate's or the public key object's key.
#pragma once

#include "token_signature.h"

namespace tokra {

// Bytes of the challenge, fresh for every test.
inline constexpr std::size_t kChallengeLength = 32;

// The step that failed; kNone when the test passed.
enum class SelfTestStep { kNone, kPublicKey, kChallenge, kSign, kVerify };

struct SelfTestResult {
  SelfTestStep failed = SelfTestStep::kNone;
  CK_RV rv = CKR_OK;  // the token's answer when signing failed
  bool Passed() const { return failed == SelfTestStep::kNone; }
};

// kPublicKey when `publicKey` is null or no RSA key.
SelfTestResult RunKeySelfTest(EVP_PKEY* publicKey, SignatureScheme scheme, const SignCallback& sign);

}  // namespace tokra
