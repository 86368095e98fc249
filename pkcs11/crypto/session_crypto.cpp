// SPDX-License-Identifier: Apache-2.0
// The operation rules of a session. An operation is taken out of its place
// for each call and put back only when the call keeps it alive, so every
// other way out of a call ends it.
#include "crypto/session_crypto.h"

#include <algorithm>
#include <utility>

namespace tkrvx {

namespace {

// The caller's buffer as a view; false for a null buffer with a length.
bool View(const CK_BYTE* data, CK_ULONG len, ByteView& view) {
  if (data == nullptr && len != 0) return false;
  view = ByteView(data, data == nullptr ? 0 : len);
  return true;
}

// Who may use a private key: the card itself refuses it without the user
// PIN, but the caller is owed the standard's answer.
CK_RV CheckUser(const Token& token) { return token.LoggedIn() == CKU_USER ? CKR_OK : CKR_USER_NOT_LOGGED_IN; }

// The card's raw decryption and the host's check of the block.
CK_RV DecryptOnCard(const Token& token, const RsaOperation& operation, ByteView ciphertext, SecretBytes& message) {
  // The login is checked here as well as in Init, since it may have changed between the two calls.
  if (const CK_RV rv = CheckUser(token); rv != CKR_OK) return rv;
  if (const CK_RV rv = operation.CheckCiphertext(ciphertext); rv != CKR_OK) return rv;
  SecretBytes block(operation.ModulusLen());
  // The block is sized to the modulus beforehand, because the card's answer is written into it.
  if (const CK_RV rv = token.PrivateKeyOperation(operation.Key().keyIndex, kRsaRaw, ciphertext, block); rv != CKR_OK) {
    return rv;
  }
  return operation.Decode(block, message);
}

}  // namespace

// True means the call is over: rv holds its answer and the operation is back in its slot, leaving
// the caller's pointer empty. False means the buffer is large enough; rv and the length are
// untouched and the caller still owns the operation.
bool SessionCrypto::AnswersSize(OperationKind kind, std::unique_ptr<RsaOperation>& operation, CK_BYTE* out,
                                CK_ULONG* outLen, size_t size, CK_RV& rv) {
  // The length is read only when there is a buffer, so a size query may pass it unset. For a
  // 256-byte signature, a buffer of 100 gets CKR_BUFFER_TOO_SMALL and the length 256.
  if (out != nullptr && *outLen >= size) return false;
  rv = out == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
  *outLen = size;
  Slot(kind) = std::move(operation);
  return true;
}

CK_RV SessionCrypto::Init(OperationKind kind, const Token& token, KeySource& keys, CK_SESSION_HANDLE session,
                          const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
  // This comes first so that a second Init leaves the running operation alone.
  if (Active(kind)) return CKR_OPERATION_ACTIVE;
  if (mechanism == nullptr) return CKR_ARGUMENTS_BAD;
  RsaKey rsaKey;
  if (const CK_RV rv = keys.FindRsaKey(session, key, rsaKey); rv != CKR_OK) return rv;
  // The test goes by the key object, not the kind, so verifying with a private key object also
  // needs the user logged in.
  if (rsaKey.objectClass == CKO_PRIVATE_KEY) {
    if (const CK_RV rv = CheckUser(token); rv != CKR_OK) return rv;
  }
  // Begin fills the slot only on success, so a refused Init leaves no operation behind.
  return RsaOperation::Begin(kind, *mechanism, rsaKey, Slot(kind));
}

CK_RV SessionCrypto::Update(OperationKind kind, const CK_BYTE* part, CK_ULONG len) {
  std::unique_ptr<RsaOperation> operation = std::move(Slot(kind));
  if (!operation) return CKR_OPERATION_NOT_INITIALIZED;
  ByteView data;
  if (!View(part, len, data)) return CKR_ARGUMENTS_BAD;
  if (const CK_RV rv = operation->Update(data, true); rv != CKR_OK) return rv;
  // Only a successful part puts the operation back; a part that is too long, for instance, ends
  // the whole signature or verification.
  Slot(kind) = std::move(operation);
  return CKR_OK;
}

// Expects AnswersSize to have returned false already: the buffer is then non-null and holds the
// modulus length, which the span below takes for granted. The operation is not put back, so it
// ends whether or not the card succeeds.
CK_RV SessionCrypto::FinishSigning(const Token& token, RsaOperation& operation, CK_BYTE* signature,
                                   CK_ULONG* signatureLen) {
  if (const CK_RV rv = CheckUser(token); rv != CKR_OK) return rv;
  TspRsaMechanism mechanism = kRsaRaw;
  std::vector<CK_BYTE> input;
  if (const CK_RV rv = operation.SigningInput(mechanism, input); rv != CKR_OK) return rv;
  const CK_RV rv = token.PrivateKeyOperation(operation.Key().keyIndex, mechanism, input,
                                             std::span<CK_BYTE>(signature, operation.ModulusLen()));
  if (rv == CKR_OK) *signatureLen = operation.ModulusLen();
  return rv;
}

CK_RV SessionCrypto::Sign(const Token& token, const CK_BYTE* data, CK_ULONG len, CK_BYTE* signature,
                          CK_ULONG* signatureLen) {
  std::unique_ptr<RsaOperation> operation = std::move(Slot(OperationKind::kSign));
  if (!operation) return CKR_OPERATION_NOT_INITIALIZED;
  ByteView message;
  if (signatureLen == nullptr || !View(data, len, message)) return CKR_ARGUMENTS_BAD;
  // A signature begun in parts cannot end in one.
  if (operation->InParts()) return CKR_OPERATION_ACTIVE;
  CK_RV rv = CKR_OK;
  // The size is answered before the data is taken in. The caller repeats the call with the same
  // data, which would otherwise be hashed or appended twice.
  if (AnswersSize(OperationKind::kSign, operation, signature, signatureLen, operation->ModulusLen(), rv)) return rv;
  if (rv = operation->Update(message, false); rv != CKR_OK) return rv;
  return FinishSigning(token, *operation, signature, signatureLen);
}

// Parts are not required: called straight after Init, this signs empty data.
CK_RV SessionCrypto::SignFinal(const Token& token, CK_BYTE* signature, CK_ULONG* signatureLen) {
  std::unique_ptr<RsaOperation> operation = std::move(Slot(OperationKind::kSign));
  if (!operation) return CKR_OPERATION_NOT_INITIALIZED;
  if (signatureLen == nullptr) return CKR_ARGUMENTS_BAD;
  CK_RV rv = CKR_OK;
  // The data gathered so far stays with the operation, so after a size answer the caller repeats
  // only this call.
  if (AnswersSize(OperationKind::kSign, operation, signature, signatureLen, operation->ModulusLen(), rv)) return rv;
  return FinishSigning(token, *operation, signature, signatureLen);
}

CK_RV SessionCrypto::Verify(const CK_BYTE* data, CK_ULONG len, const CK_BYTE* signature, CK_ULONG signatureLen) {
  // There is no size to ask for here, so the operation is never put back and one call ends it
  // whatever the result.
  const std::unique_ptr<RsaOperation> operation = std::move(Slot(OperationKind::kVerify));
  if (!operation) return CKR_OPERATION_NOT_INITIALIZED;
  ByteView message;
  ByteView given;
  if (!View(data, len, message) || !View(signature, signatureLen, given)) return CKR_ARGUMENTS_BAD;
  if (operation->InParts()) return CKR_OPERATION_ACTIVE;
  if (const CK_RV rv = operation->Update(message, false); rv != CKR_OK) return rv;
  return operation->Verify(given);
}

CK_RV SessionCrypto::VerifyFinal(const CK_BYTE* signature, CK_ULONG signatureLen) {
  const std::unique_ptr<RsaOperation> operation = std::move(Slot(OperationKind::kVerify));
  if (!operation) return CKR_OPERATION_NOT_INITIALIZED;
  ByteView given;
  if (!View(signature, signatureLen, given)) return CKR_ARGUMENTS_BAD;
  // An empty or missing signature with length zero gets this far and is refused by the length
  // check in the operation.
  return operation->Verify(given);
}

CK_RV SessionCrypto::Encrypt(const CK_BYTE* data, CK_ULONG len, CK_BYTE* encrypted, CK_ULONG* encryptedLen) {
  std::unique_ptr<RsaOperation> operation = std::move(Slot(OperationKind::kEncrypt));
  if (!operation) return CKR_OPERATION_NOT_INITIALIZED;
  ByteView plain;
  if (encryptedLen == nullptr || !View(data, len, plain)) return CKR_ARGUMENTS_BAD;
  CK_RV rv = CKR_OK;
  // The ciphertext is as long as the modulus whatever the data, so the size is exact before any
  // work is done.
  if (AnswersSize(OperationKind::kEncrypt, operation, encrypted, encryptedLen, operation->ModulusLen(), rv)) return rv;
  std::vector<CK_BYTE> ciphertext;
  if (rv = operation->Encrypt(plain, ciphertext); rv != CKR_OK) return rv;
  std::copy(ciphertext.begin(), ciphertext.end(), encrypted);
  *encryptedLen = ciphertext.size();
  return CKR_OK;
}

CK_RV SessionCrypto::Decrypt(const Token& token, const CK_BYTE* encrypted, CK_ULONG len, CK_BYTE* data,
                             CK_ULONG* dataLen) {
  std::unique_ptr<RsaOperation> operation = std::move(Slot(OperationKind::kDecrypt));
  if (!operation) return CKR_OPERATION_NOT_INITIALIZED;
  ByteView ciphertext;
  if (dataLen == nullptr || !View(encrypted, len, ciphertext)) return CKR_ARGUMENTS_BAD;
  // A wrong length ends the operation even when only the size was asked for.
  if (ciphertext.size() != operation->ModulusLen()) return CKR_ENCRYPTED_DATA_LEN_RANGE;
  CK_RV rv = CKR_OK;
  // The plaintext's length is known only after decryption, so the result is kept for a retry. With
  // a 256-byte modulus and a 20-byte message, a null buffer is told 256; a buffer of 10 makes the
  // card decrypt and is told 20; a retry with 20 is served from the kept copy.
  if (operation->Kept(ciphertext) == nullptr) {
    if (data == nullptr) {
      // Before the card's work the size is a bound: no plaintext is longer
      // than the modulus.
      AnswersSize(OperationKind::kDecrypt, operation, data, dataLen, operation->ModulusLen(), rv);
      return rv;
    }
    SecretBytes message;
    if (rv = DecryptOnCard(token, *operation, ciphertext, message); rv != CKR_OK) return rv;
    operation->Keep(ciphertext, std::move(message));
  }
  // This cannot be null: the message was either found above or just stored under this ciphertext,
  // which is not empty because its length equals the modulus length.
  const SecretBytes& message = *operation->Kept(ciphertext);
  // Putting the operation back moves only its pointer, so the kept message survives for the next
  // call. After a successful copy it goes away with the operation.
  if (AnswersSize(OperationKind::kDecrypt, operation, data, dataLen, message.size(), rv)) return rv;
  std::copy(message.begin(), message.end(), data);
  *dataLen = message.size();
  return CKR_OK;
}

}  // namespace tkrvx
