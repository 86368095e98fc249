// SPDX-License-Identifier: Apache-2.0
#include "object_value.h"

#include "token/module_binding.h"

bool ReadAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                        std::vector<unsigned char>& value) {
  value.clear();
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  if (p11 == nullptr) return false;
  CK_ATTRIBUTE attribute{type, nullptr, 0};
  if (p11->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK) return false;
  if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION || attribute.ulValueLen > kMaxAttributeValueLength) {
    return false;
  }
  value.resize(attribute.ulValueLen);
  attribute.pValue = value.data();
  if (p11->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
      attribute.ulValueLen > value.size()) {
    value.clear();
    return false;
  }
  value.resize(attribute.ulValueLen);
  return true;
}
