// SPDX-License-Identifier: Apache-2.0
// One RSA operation of a session between its C_*Init and its end: the
// mechanism with its checked parameters, the key, and the data so far.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <p11-kit/pkcs11.h>

#include "common/secret_bytes.h"
#include "crypto/hash_algorithms.h"
#include "crypto/host_rsa.h"
#include "crypto/mechanisms.h"
#include "crypto/rsa_encoding.h"
#include "driver/tsp_driver.h"
#include "object_mgr/key_source.h"

namespace tkrvx {

enum class OperationKind { kSign, kVerify, kEncrypt, kDecrypt };
inline constexpr size_t kOperationKinds = 4;

// Data given to a mechanism without a digest is kept until the end, and no
// valid input to one is longer than the modulus: that is the cap.
class RsaOperation {
 public:
  // Checks the mechanism, its parameters and the key for an operation of
  // kind, as C_SignInit and the others answer.
  static CK_RV Begin(OperationKind kind, const CK_MECHANISM& mechanism, const RsaKey& key,
                     std::unique_ptr<RsaOperation>& operation);

  const RsaKey& Key() const { return m_key; }
  size_t ModulusLen() const { return m_key.modulus.size(); }
  // Whether data came in parts (C_SignUpdate, C_VerifyUpdate).
  bool InParts() const { return m_inParts; }

  CK_RV Update(ByteView data, bool part);
  // The card's part of a signature over all the data: the library's
  // mechanism and what it transforms.
  CK_RV SigningInput(TspRsaMechanism& mechanism, std::vector<CK_BYTE>& input);
  CK_RV Verify(ByteView signature);
  CK_RV Encrypt(ByteView data, std::vector<CK_BYTE>& ciphertext) const;
  // CKR_ENCRYPTED_DATA_INVALID for a ciphertext the card's raw operation
  // must not see; the card needs a value below the modulus.
  CK_RV CheckCiphertext(ByteView ciphertext) const;
  CK_RV Decode(ByteView block, SecretBytes& message) const;

  // A decryption kept while the caller's buffer is too small for it.
  const SecretBytes* Kept(ByteView ciphertext) const;
  void Keep(ByteView ciphertext, SecretBytes message);

 private:
  struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };

  RsaOperation(const RsaMechanism& mechanism, const RsaKey& key) : m_mechanism(mechanism), m_key(key) {}
  CK_RV ReadParameters(const CK_MECHANISM& mechanism);
  CK_RV Prepare(OperationKind kind);
  // All the data, or its hash for a mechanism with a digest.
  CK_RV Message(SecretBytes& message);
  // The PKCS #1 v1.5 input of a signature: the caller's DigestInfo or ours.
  CK_RV Pkcs1SignatureInput(const SecretBytes& message, std::vector<CK_BYTE>& input) const;
  // The data right-aligned in a block of the modulus length.
  CK_RV RawBlock(ByteView data, std::vector<CK_BYTE>& block) const;
  CK_RV MessageHash(const SecretBytes& message) const;
  HostPadding Padding() const;
  size_t ModulusBits() const { return BitLength(m_key.modulus); }

  const RsaMechanism& m_mechanism;
  const RsaKey m_key;
  // PSS and OAEP: their digest, mask generation digest, salt length, label.
  const HashAlgorithm* m_paddingHash = nullptr;
  const HashAlgorithm* m_mgf = nullptr;
  CK_ULONG m_saltLength = 0;
  std::vector<CK_BYTE> m_label;

  EvpKey m_publicKey;  // for the host's operations
  std::unique_ptr<EVP_MD_CTX, DigestFree> m_digest;
  SecretBytes m_data;
  bool m_inParts = false;
  std::vector<CK_BYTE> m_keptFor;
  SecretBytes m_kept;
};

}  // namespace tkrvx
