// SPDX-License-Identifier: Apache-2.0
// A token's mechanisms, RSA key pair generation and signing.
#include "key_operations.h"

#include <limits>

namespace tokra {
namespace {

// The list may grow between the length query and the read (a token put in); asked again
// this often at most.
constexpr int kMechanismListTries = 3;

// Asks for the count, then for the list, and starts over when the list has outgrown the buffer in
// between. Other errors are returned at once; after three short buffers the answer is
// CKR_GENERAL_ERROR.
CK_RV ReadMechanismTypes(CK_FUNCTION_LIST_PTR p11, CK_SLOT_ID slot, std::vector<CK_MECHANISM_TYPE>& types) {
  for (int attempt = 0; attempt < kMechanismListTries; ++attempt) {
    CK_ULONG count = 0;
    if (CK_RV rv = p11->C_GetMechanismList(slot, nullptr, &count); rv != CKR_OK) return rv;
    // Tested before the allocation, so a nonsensical count from the module does not become a huge
    // vector.
    if (count > kMaxMechanismCount) return CKR_GENERAL_ERROR;
    types.assign(count, 0);
    CK_ULONG filled = count;
    const CK_RV rv = p11->C_GetMechanismList(slot, count == 0 ? nullptr : types.data(), &filled);
    if (rv == CKR_BUFFER_TOO_SMALL) continue;
    if (rv != CKR_OK) return rv;
    // The module reports how many entries it wrote. Fewer than announced is fine and the list is
    // cut to fit: 40 announced and 38 written leaves 38. More than the buffer holds cannot be a
    // valid answer.
    if (filled > count) return CKR_GENERAL_ERROR;
    types.resize(filled);
    return CKR_OK;
  }
  return CKR_GENERAL_ERROR;
}

}  // namespace

CK_RV ReadMechanisms(CK_FUNCTION_LIST_PTR p11, CK_SLOT_ID slot, std::vector<TokenMechanism>& mechanisms) {
  mechanisms.clear();
  if (p11 == nullptr) return CKR_GENERAL_ERROR;
  std::vector<CK_MECHANISM_TYPE> types;
  if (CK_RV rv = ReadMechanismTypes(p11, slot, types); rv != CKR_OK) return rv;
  for (CK_MECHANISM_TYPE type : types) {
    TokenMechanism mechanism{type, false, {}};
    mechanism.infoRead = p11->C_GetMechanismInfo(slot, type, &mechanism.info) == CKR_OK;
    // A failing call may have written part of the structure, so it is zeroed again. The mechanism
    // stays in the list, and one refused query does not fail the whole read.
    if (!mechanism.infoRead) mechanism.info = {};
    mechanisms.push_back(mechanism);
  }
  return CKR_OK;
}

CK_RV GenerateRsaKeyPair(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const KeyPairRequest& request,
                         KeyPairHandles& handles) {
  handles = {};
  if (p11 == nullptr) return CKR_GENERAL_ERROR;
  CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  CK_KEY_TYPE keyType = CKK_RSA;
  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL no = CK_FALSE;
  CK_ULONG bits = request.bits;
  // Big-endian, as PKCS#11 stores big integers: 0x010001 is 65537.
  CK_BYTE exponent[] = {0x01, 0x00, 0x01};
  std::vector<CK_ATTRIBUTE> publicTemplate = {{CKA_CLASS, &publicClass, sizeof publicClass},
                                              {CKA_KEY_TYPE, &keyType, sizeof keyType},
                                              {CKA_TOKEN, &yes, sizeof yes},
                                              {CKA_PRIVATE, &no, sizeof no},
                                              {CKA_VERIFY, &yes, sizeof yes},
                                              {CKA_ENCRYPT, &yes, sizeof yes},
                                              {CKA_MODULUS_BITS, &bits, sizeof bits},
                                              {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent}};
  std::vector<CK_ATTRIBUTE> privateTemplate = {{CKA_CLASS, &privateClass, sizeof privateClass},
                                               {CKA_KEY_TYPE, &keyType, sizeof keyType},
                                               {CKA_TOKEN, &yes, sizeof yes},
                                               {CKA_PRIVATE, &yes, sizeof yes},
                                               {CKA_SENSITIVE, &yes, sizeof yes},
                                               {CKA_SIGN, &yes, sizeof yes},
                                               {CKA_DECRYPT, &yes, sizeof yes}};
  // Attributes hold non-const pointers, which the const request cannot supply. Both templates
  // point into these copies, so the copies must stay alive and unchanged until C_GenerateKeyPair
  // returns.
  std::string label = request.label;
  std::vector<CK_BYTE> id = request.id;
  for (auto* keyTemplate : {&publicTemplate, &privateTemplate}) {
    if (!label.empty()) keyTemplate->push_back({CKA_LABEL, label.data(), label.size()});
    if (!id.empty()) keyTemplate->push_back({CKA_ID, id.data(), id.size()});
  }
  CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  // The module writes into a local pair, so handles it may have set before failing do not reach
  // the caller.
  KeyPairHandles made;
  const CK_RV rv =
      p11->C_GenerateKeyPair(session, &mechanism, publicTemplate.data(), publicTemplate.size(), privateTemplate.data(),
                             privateTemplate.size(), &made.publicKey, &made.privateKey);
  if (rv == CKR_OK) handles = made;
  return rv;
}

CK_RV Sign(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const CK_MECHANISM& mechanism,
           std::span<const CK_BYTE> data, std::vector<CK_BYTE>& signature) {
  signature.clear();
  if (p11 == nullptr) return CKR_GENERAL_ERROR;
  // CK_ULONG can be narrower than size_t, as on 64-bit Windows, where the length would otherwise
  // be cut off when passed on.
  if (data.size() > std::numeric_limits<CK_ULONG>::max()) return CKR_ARGUMENTS_BAD;
  // C_SignInit takes a non-const mechanism. The copy is shallow: its parameter pointer still
  // refers to the caller's memory, which must remain valid.
  CK_MECHANISM chosen = mechanism;
  if (CK_RV rv = p11->C_SignInit(session, &chosen, key); rv != CKR_OK) return rv;
  // PKCS#11 takes the data as writable although it only reads it.
  std::vector<CK_BYTE> input(data.begin(), data.end());
  CK_BYTE none = 0;  // some modules refuse a null pointer even for no data
  CK_BYTE* inputBytes = input.empty() ? &none : input.data();
  CK_ULONG length = 0;
  // A null buffer asks for the length only and leaves the signing operation active, so the second
  // C_Sign can finish it without another C_SignInit.
  if (CK_RV rv = p11->C_Sign(session, inputBytes, input.size(), nullptr, &length); rv != CKR_OK) return rv;
  // The operation is still active at this point, so returning alone would leave the session busy
  // and the next C_SignInit could fail with CKR_OPERATION_ACTIVE.
  if (length == 0 || length > kMaxSignatureLength) {
    // Any failing call but a short buffer ends the operation; a null length pointer is one.
    p11->C_Sign(session, inputBytes, input.size(), nullptr, nullptr);
    return CKR_GENERAL_ERROR;
  }
  std::vector<CK_BYTE> made(length);
  CK_ULONG written = length;
  if (CK_RV rv = p11->C_Sign(session, inputBytes, input.size(), made.data(), &written); rv != CKR_OK) return rv;
  // The first length is an upper bound, so a shorter signature is accepted and trimmed: 256
  // announced and 255 written gives 255 bytes. A longer one contradicts the buffer size the module
  // was given.
  if (written > length) return CKR_GENERAL_ERROR;
  made.resize(written);
  signature = std::move(made);
  return CKR_OK;
}

}  // namespace tokra
