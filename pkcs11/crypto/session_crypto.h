// SPDX-License-Identifier: Apache-2.0
// The cryptographic operations of one session and the standard's rules for
// them: one operation of each kind at a time, size queries and too small
// buffers that keep it, every other end of it final.
#pragma once

#include <array>
#include <memory>

#include <p11-kit/pkcs11.h>

#include "crypto/rsa_operation.h"
#include "object_mgr/key_source.h"
#include "token/token.h"

namespace tkrvx {

class SessionCrypto {
 public:
  // C_SignInit, C_VerifyInit, C_EncryptInit and C_DecryptInit.
  CK_RV Init(OperationKind kind, const Token& token, KeySource& keys, CK_SESSION_HANDLE session,
             const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key);

  CK_RV Sign(const Token& token, const CK_BYTE* data, CK_ULONG len, CK_BYTE* signature, CK_ULONG* signatureLen);
  CK_RV SignUpdate(const CK_BYTE* part, CK_ULONG len) { return Update(OperationKind::kSign, part, len); }
  CK_RV SignFinal(const Token& token, CK_BYTE* signature, CK_ULONG* signatureLen);
  CK_RV Verify(const CK_BYTE* data, CK_ULONG len, const CK_BYTE* signature, CK_ULONG signatureLen);
  CK_RV VerifyUpdate(const CK_BYTE* part, CK_ULONG len) { return Update(OperationKind::kVerify, part, len); }
  CK_RV VerifyFinal(const CK_BYTE* signature, CK_ULONG signatureLen);
  CK_RV Encrypt(const CK_BYTE* data, CK_ULONG len, CK_BYTE* encrypted, CK_ULONG* encryptedLen);
  CK_RV Decrypt(const Token& token, const CK_BYTE* encrypted, CK_ULONG len, CK_BYTE* data, CK_ULONG* dataLen);

  bool Active(OperationKind kind) const { return Slot(kind) != nullptr; }

 private:
  std::unique_ptr<RsaOperation>& Slot(OperationKind kind) { return m_operations[static_cast<size_t>(kind)]; }
  const std::unique_ptr<RsaOperation>& Slot(OperationKind kind) const {
    return m_operations[static_cast<size_t>(kind)];
  }
  CK_RV Update(OperationKind kind, const CK_BYTE* part, CK_ULONG len);
  // A size query, or a buffer too small for size bytes, answers rv and puts
  // the operation back.
  bool AnswersSize(OperationKind kind, std::unique_ptr<RsaOperation>& operation, CK_BYTE* out, CK_ULONG* outLen,
                   size_t size, CK_RV& rv);
  // The end of a signature once its data is in.
  CK_RV FinishSigning(const Token& token, RsaOperation& operation, CK_BYTE* signature, CK_ULONG* signatureLen);

  std::array<std::unique_ptr<RsaOperation>, kOperationKinds> m_operations;
};

}  // namespace tkrvx
