// SPDX-License-Identifier: Apache-2.0
// Signatures, verification, encryption, decryption, key pair generation and
// random numbers. Keys come from the token's objects; the operations of a
// session live with the session.
#include "module/module.h"

namespace tkrvx {

// Starts an operation of the given kind. Init gets the token, its key source and the session
// handle together, and the later Sign, Verify, Encrypt and Decrypt calls work with what it leaves
// in session.crypto. The session is const here, but crypto is reached through a pointer, so the
// state behind it can still change.
CK_RV Module::CryptoInit(OperationKind kind, CK_SESSION_HANDLE handle, const CK_MECHANISM* mechanism,
                         CK_OBJECT_HANDLE key) {
  return WithSession(handle, [&](const Session& session, Token& token) {
    return session.crypto->Init(kind, token, token.Keys(), handle, mechanism, key);
  });
}

// Sign, SignFinal and Decrypt hand the token to the operation; the update, verification and
// encryption calls do without it. They all still run under the slot's lock, so two threads that
// use one session take turns.
CK_RV Module::Sign(CK_SESSION_HANDLE handle, const CK_BYTE* data, CK_ULONG len, CK_BYTE* signature,
                   CK_ULONG* signatureLen) {
  return WithSession(handle, [&](const Session& session, const Token& token) {
    return session.crypto->Sign(token, data, len, signature, signatureLen);
  });
}

// The lock is taken anew for each part, so other calls on the slot may run between two parts. The
// running state has to wait in session.crypto.
CK_RV Module::SignUpdate(CK_SESSION_HANDLE handle, const CK_BYTE* part, CK_ULONG len) {
  return WithSession(handle,
                     [&](const Session& session, const Token&) { return session.crypto->SignUpdate(part, len); });
}

CK_RV Module::SignFinal(CK_SESSION_HANDLE handle, CK_BYTE* signature, CK_ULONG* signatureLen) {
  return WithSession(handle, [&](const Session& session, const Token& token) {
    return session.crypto->SignFinal(token, signature, signatureLen);
  });
}

CK_RV Module::Verify(CK_SESSION_HANDLE handle, const CK_BYTE* data, CK_ULONG len, const CK_BYTE* signature,
                     CK_ULONG signatureLen) {
  return WithSession(handle, [&](const Session& session, const Token&) {
    return session.crypto->Verify(data, len, signature, signatureLen);
  });
}

CK_RV Module::VerifyUpdate(CK_SESSION_HANDLE handle, const CK_BYTE* part, CK_ULONG len) {
  return WithSession(handle,
                     [&](const Session& session, const Token&) { return session.crypto->VerifyUpdate(part, len); });
}

CK_RV Module::VerifyFinal(CK_SESSION_HANDLE handle, const CK_BYTE* signature, CK_ULONG signatureLen) {
  return WithSession(handle, [&](const Session& session, const Token&) {
    return session.crypto->VerifyFinal(signature, signatureLen);
  });
}

CK_RV Module::Encrypt(CK_SESSION_HANDLE handle, const CK_BYTE* data, CK_ULONG len, CK_BYTE* encrypted,
                      CK_ULONG* encryptedLen) {
  return WithSession(handle, [&](const Session& session, const Token&) {
    return session.crypto->Encrypt(data, len, encrypted, encryptedLen);
  });
}

CK_RV Module::Decrypt(CK_SESSION_HANDLE handle, const CK_BYTE* encrypted, CK_ULONG len, CK_BYTE* data,
                      CK_ULONG* dataLen) {
  return WithSession(handle, [&](const Session& session, const Token& token) {
    return session.crypto->Decrypt(token, encrypted, len, data, dataLen);
  });
}

// Plans the pair, lets the card generate it, then stores it or abandons the plan. WithSession does
// not fit here, because it would hold the slot's lock for the whole generation.
CK_RV Module::GenerateKeyPair(CK_SESSION_HANDLE handle, const CK_MECHANISM* mechanism,
                              const CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                              const CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount, CK_OBJECT_HANDLE* publicKey,
                              CK_OBJECT_HANDLE* privateKey) {
  // A null template is accepted as long as its count is 0.
  if (mechanism == nullptr || publicKey == nullptr || privateKey == nullptr ||
      (publicTemplate == nullptr && publicCount != 0) || (privateTemplate == nullptr && privateCount != 0)) {
    return CKR_ARGUMENTS_BAD;
  }
  if (mechanism->mechanism != CKM_RSA_PKCS_KEY_PAIR_GEN) return CKR_MECHANISM_INVALID;
  if (mechanism->ulParameterLen != 0) return CKR_MECHANISM_PARAM_INVALID;
  // This lookup only tells which slot to use. The steps below look the session up again, since it
  // may end at any moment between them.
  const std::optional<Session> found = m_sessions.Find(handle);
  if (!found) return CKR_SESSION_HANDLE_INVALID;

  // These three outlive the steps and carry results between them: the first fills plan, the second
  // reads it and fills modulus and exponent, the third uses them all.
  KeyPairPlan plan;
  std::vector<CK_BYTE> modulus;
  std::vector<CK_BYTE> exponent;
  // The card may take a minute: the slot serves other calls meanwhile.
  return m_slots.Find(found->slot)
      ->WithLongCardWork(
          [&](Token& token) {
            if (!m_sessions.Find(handle)) return CKR_SESSION_HANDLE_INVALID;
            if (token.LoggedIn() != CKU_USER) return CKR_USER_NOT_LOGGED_IN;
            return token.Keys().PlanKeyPair(handle, publicTemplate, publicCount, privateTemplate, privateCount, plan);
          },
          [&](const Token& token) { return token.GenerateKeyPair(plan.keyIndex, plan.modulusBits, modulus, exponent); },
          [&](Token& token, CK_RV worked, bool stays) {
            // The first failure decides the result. If the card reports CKR_OK but stays is false,
            // the caller gets CKR_DEVICE_REMOVED; if the card itself failed, its own code is kept.
            KeySource& keys = token.Keys();
            CK_RV rv = worked;
            if (rv == CKR_OK && !stays) rv = CKR_DEVICE_REMOVED;
            if (rv == CKR_OK && !m_sessions.Find(handle)) rv = CKR_SESSION_HANDLE_INVALID;
            // The caller's two handles are passed on only here, so a failure before this point
            // leaves them as they were.
            if (rv == CKR_OK) rv = keys.StoreKeyPair(handle, plan, modulus, exponent, publicKey, privateKey);
            // Also reached when StoreKeyPair fails, so a plan does not outlast a failed
            // generation.
            if (rv != CKR_OK) keys.AbandonKeyPair(plan);
            return rv;
          });
}

CK_RV Module::GenerateRandom(CK_SESSION_HANDLE handle, CK_BYTE* data, CK_ULONG len) {
  if (data == nullptr && len != 0) return CKR_ARGUMENTS_BAD;
  return WithSession(handle, [&](const Session&, const Token& token) { return token.GenerateRandom(data, len); });
}

CK_RV Module::SeedRandom(CK_SESSION_HANDLE handle, const CK_BYTE* seed, CK_ULONG len) {
  if (seed == nullptr && len != 0) return CKR_ARGUMENTS_BAD;
  // A bad handle is reported before the missing support, so the caller learns of the closed
  // session first.
  if (!m_sessions.Find(handle)) return CKR_SESSION_HANDLE_INVALID;
  // The card's generator takes no seed from outside.
  return CKR_RANDOM_SEED_NOT_SUPPORTED;
}

}  // namespace tkrvx
