// SPDX-License-Identifier: Apache-2.0
#include "object_value.h"

#include "token/attribute_reader.h"
#include "token/module_binding.h"

// Asks the process's module for a single attribute by way of the list reader, given a list of one.
// The output is cleared first, so every failure leaves it empty, and values[0] is touched only
// after a successful read.
bool ReadAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                        std::vector<unsigned char>& value) {
  value.clear();
  const tokra::AttributeRequest request{type};
  std::vector<std::vector<CK_BYTE>> values;
  if (tokra::ReadAttributes(tokra::ProcessFunctionList(), session, object, {&request, 1}, values) !=
      tokra::AttributeRead::kRead) {
    return false;
  }
  value = std::move(values[0]);
  return true;
}
