// SPDX-License-Identifier: Apache-2.0
// What the cryptographic tests share: mechanisms with their parameters, and
// OpenSSL as the independent party that checks the module's results.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include <openssl/evp.h>
#include <p11-kit/pkcs11.h>

#include "crypto/session_crypto.h"
#include "token_fixture.h"

namespace p11_test {

using Bytes = std::vector<uint8_t>;

// A mechanism and the parameter block it points to.
struct Mechanism {
  explicit Mechanism(CK_MECHANISM_TYPE type);
  Mechanism(CK_MECHANISM_TYPE type, const CK_RSA_PKCS_PSS_PARAMS& pss);
  Mechanism(CK_MECHANISM_TYPE type, CK_MECHANISM_TYPE hash, CK_RSA_PKCS_MGF_TYPE mgf, const std::string& label);
  Mechanism(const Mechanism&) = delete;
  Mechanism& operator=(const Mechanism&) = delete;

  CK_MECHANISM mechanism{};
  CK_RSA_PKCS_PSS_PARAMS pss{};
  CK_RSA_PKCS_OAEP_PARAMS oaep{};
  std::string label;
};

Bytes Sha256(const Bytes& data);
// DigestInfo of a SHA-256 hash, as a caller of CKM_RSA_PKCS builds it.
Bytes Sha256DigestInfo(const Bytes& data);
const EVP_MD* MdOf(CK_MECHANISM_TYPE hash);
CK_MECHANISM_TYPE HashOfMgf(CK_RSA_PKCS_MGF_TYPE mgf);

// The bare RSA function of the host key, either way.
Bytes RawPublic(EVP_PKEY* key, const Bytes& block);
Bytes RawPrivate(EVP_PKEY* key, const Bytes& block);

// The test name of a table case combined with a key size.
template <typename Case>
std::string CaseAndBits(const ::testing::TestParamInfo<std::tuple<Case, int>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param));
}

// The module's operations of one session over the fixture's token.
class SessionTest : public TokenTest {
 protected:
  CK_RV Init(tkrvx::OperationKind kind, const Mechanism& mechanism, CK_OBJECT_HANDLE key) {
    return crypto.Init(kind, *token, keys, 1, &mechanism.mechanism, key);
  }
  CK_RV Sign(const Bytes& data, Bytes& signature);
  CK_RV Decrypt(const Bytes& ciphertext, Bytes& plain);
  CK_RV Encrypt(const Bytes& plain, Bytes& ciphertext);

  tkrvx::SessionCrypto crypto;
};

}  // namespace p11_test
