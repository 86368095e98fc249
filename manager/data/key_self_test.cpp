// SPDX-License-Identifier: Apache-2.0
// Key pair self-test: a random challenge signed on the token, verified on the host.
#include "key_self_test.h"

#include <array>

#include <openssl/rand.h>

namespace tokra {

SelfTestResult RunKeySelfTest(EVP_PKEY* publicKey, SignatureScheme scheme, const SignCallback& sign) {
  if (publicKey == nullptr || !SchemeVerifier(*publicKey, scheme)) return {SelfTestStep::kPublicKey};
  std::array<unsigned char, kChallengeLength> challenge{};
  if (RAND_bytes(challenge.data(), static_cast<int>(challenge.size())) != 1) return {SelfTestStep::kChallenge};
  std::vector<unsigned char> signature;
  if (CK_RV rv = SignWithScheme(sign, scheme, challenge, signature); rv != CKR_OK) return {SelfTestStep::kSign, rv};
  if (!VerifySignature(*publicKey, scheme, challenge, signature)) return {SelfTestStep::kVerify};
  return {};
}

}  // namespace tokra
