// SPDX-License-Identifier: Apache-2.0
#include "object_operations.h"

#include "attribute_reader.h"

namespace tokra {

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
  std::vector<AttributeRequest> requests;
  requests.reserve(types.size());
  for (const CK_ATTRIBUTE_TYPE type : types) requests.push_back({type});
  return ReadAttributes(p11, session, object, requests, values) == AttributeRead::kRead;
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
