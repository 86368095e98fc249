// SPDX-License-Identifier: Apache-2.0
#include "object_operations.h"

#include <iterator>

#include "attribute_reader.h"

namespace tokra {
namespace {

std::vector<AttributeRequest> RequestsFor(std::span<const CK_ATTRIBUTE_TYPE> types) {
  std::vector<AttributeRequest> requests;
  requests.reserve(types.size());
  for (const CK_ATTRIBUTE_TYPE type : types) requests.push_back({type});
  return requests;
}

// The first object the template finds, CK_INVALID_HANDLE when none matches; the search
// always ends. The module's refusal otherwise.
CK_RV FindFirst(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, std::span<CK_ATTRIBUTE> pattern,
                CK_OBJECT_HANDLE& found) {
  found = CK_INVALID_HANDLE;
  CK_RV rv = p11->C_FindObjectsInit(session, pattern.data(), static_cast<CK_ULONG>(pattern.size()));
  if (rv != CKR_OK) return rv;
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  CK_ULONG count = 0;
  rv = p11->C_FindObjects(session, &handle, 1, &count);
  p11->C_FindObjectsFinal(session);
  if (rv == CKR_OK && count == 1) found = handle;
  return rv;
}

}  // namespace

std::optional<std::vector<CK_BYTE>> FindRsaKeyId(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session,
                                                 std::span<const CK_BYTE> modulus, std::span<const CK_BYTE> exponent) {
  if (p11 == nullptr || modulus.empty() || exponent.empty()) return std::nullopt;
  auto* n = const_cast<CK_BYTE*>(modulus.data());  // the standard's templates are not const
  auto* e = const_cast<CK_BYTE*>(exponent.data());
  for (CK_OBJECT_CLASS keyClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
    CK_KEY_TYPE keyType = CKK_RSA;
    CK_ATTRIBUTE pattern[] = {{CKA_CLASS, &keyClass, sizeof(keyClass)},
                              {CKA_KEY_TYPE, &keyType, sizeof(keyType)},
                              {CKA_MODULUS, n, static_cast<CK_ULONG>(modulus.size())},
                              {CKA_PUBLIC_EXPONENT, e, static_cast<CK_ULONG>(exponent.size())}};
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    if (FindFirst(p11, session, pattern, key) != CKR_OK) return std::nullopt;
    if (key == CK_INVALID_HANDLE) continue;
    std::vector<CK_BYTE> id;
    if (!ReadAttributeValue(p11, session, key, CKA_ID, id)) return std::nullopt;
    return id;
  }
  return std::nullopt;
}

bool ReadAttributeValue(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_TYPE type, std::vector<CK_BYTE>& value) {
  value.clear();
  std::vector<std::vector<CK_BYTE>> values;
  if (!ReadAttributeValues(p11, session, object, {&type, 1}, values)) return false;
  value = std::move(values[0]);
  return true;
}

bool ReadAttributeValues(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                         std::span<const CK_ATTRIBUTE_TYPE> types, std::vector<std::vector<CK_BYTE>>& values) {
  return ReadAttributes(p11, session, object, RequestsFor(types), values) == AttributeRead::kRead;
}

bool ReadAttributeValues(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                         std::span<const CK_ATTRIBUTE_TYPE> types, RefusedAttributes refused,
                         std::vector<std::optional<std::vector<CK_BYTE>>>& values) {
  values.clear();
  std::vector<std::vector<CK_BYTE>> read;
  CK_RV answer = CKR_OK;
  if (ReadAttributes(p11, session, object, RequestsFor(types), read, {}, &answer) == AttributeRead::kRead) {
    values.assign(std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return true;
  }
  if (refused != RefusedAttributes::kLeaveOut ||
      (answer != CKR_ATTRIBUTE_TYPE_INVALID && answer != CKR_ATTRIBUTE_SENSITIVE)) {
    return false;
  }
  values.resize(types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    std::vector<CK_BYTE> value;
    if (ReadAttributeValue(p11, session, object, types[i], value)) values[i] = std::move(value);
  }
  return true;
}

CK_RV DestroyObject(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  if (p11 == nullptr) return CKR_GENERAL_ERROR;
  return p11->C_DestroyObject(session, object);
}

CK_RV CreatedObjects::Create(std::span<CK_ATTRIBUTE> attributes) {
  if (p11_ == nullptr) return CKR_GENERAL_ERROR;
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  const CK_RV rv = p11_->C_CreateObject(session_, attributes.data(), static_cast<CK_ULONG>(attributes.size()), &handle);
  // Behind the invalid handle there is nothing to destroy later.
  if (rv == CKR_OK && handle != CK_INVALID_HANDLE) handles_.push_back(handle);
  return rv;
}

void CreatedObjects::DestroyCreated() {
  for (const CK_OBJECT_HANDLE handle : handles_) DestroyObject(p11_, session_, handle);
  handles_.clear();
}

CreateOutcome CreateObjects(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session,
                            std::span<const std::span<CK_ATTRIBUTE>> templates) {
  CreatedObjects created(p11, session);
  for (std::size_t step = 0; step < templates.size(); ++step) {
    const CK_RV rv = created.Create(templates[step]);
    if (rv != CKR_OK) {
      created.DestroyCreated();
      return {step, rv};
    }
  }
  return {templates.size(), CKR_OK};
}

}  // namespace tokra
