// SPDX-License-Identifier: Apache-2.0
// A key pair made on the token and named after its public key.
#include "data/key_pair_job.h"

#include <openssl/x509.h>

#include "data/object_export.h"
#include "token/object_id_update.h"

namespace tokra {

// Makes a key pair and, when no ID was requested, gives both halves one derived from the public
// key. MakeKeyPair generates, reads the public key back, hashes its encoding with
// PublicKeyIdentifier and writes the result to both objects, stopping at the first failure with
// its step and code. PublicKeyIdentifier passes a null pointer so that OpenSSL allocates the
// encoding, which it then frees whether or not the digest succeeded.
std::vector<unsigned char> PublicKeyIdentifier(const EVP_PKEY& key) {
  unsigned char* encoded = nullptr;
  const int length = i2d_PublicKey(&key, &encoded);
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int digestLength = 0;
  const bool made = length > 0 && EVP_Digest(encoded, static_cast<std::size_t>(length), digest.data(), &digestLength,
                                             EVP_sha1(), nullptr) == 1;
  OPENSSL_free(encoded);
  digest.resize(made ? digestLength : 0);
  return digest;
}

KeyPairOutcome MakeKeyPair(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const KeyPairRequest& request) {
  KeyPairOutcome outcome;
  outcome.rv = GenerateRsaKeyPair(p11, session, request, outcome.handles);
  if (outcome.rv != CKR_OK) {
    outcome.failed = KeyPairStep::kGenerate;
    return outcome;
  }
  outcome.id = request.id;
  // A requested ID already went to GenerateRsaKeyPair with the request.
  if (!outcome.id.empty()) return outcome;
  const ObjectEntry publicKey{outcome.handles.publicKey, CKO_PUBLIC_KEY, {}, {}};
  const EvpPkeyPtr key = ReadPublicKey(p11, session, publicKey);
  if (key) outcome.id = PublicKeyIdentifier(*key);
  if (outcome.id.empty()) {
    outcome.failed = KeyPairStep::kReadPublicKey;
    // ReadPublicKey hands back no code, and without this rv would still say CKR_OK.
    outcome.rv = CKR_GENERAL_ERROR;
    return outcome;
  }
  for (const CK_OBJECT_HANDLE half : {outcome.handles.publicKey, outcome.handles.privateKey}) {
    // If the second half fails, the first keeps its new ID.
    outcome.rv = SetObjectId(p11, session, half, outcome.id);
    if (outcome.rv != CKR_OK) {
      outcome.failed = KeyPairStep::kSetId;
      return outcome;
    }
  }
  return outcome;
}

}  // namespace tokra
