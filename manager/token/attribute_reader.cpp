// SPDX-License-Identifier: Apache-2.0
#include "attribute_reader.h"

namespace tokra {

AttributeRead ReadAttributes(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                             std::span<const AttributeRequest> requests, std::vector<std::vector<CK_BYTE>>& values,
                             const LengthCheck& admit, CK_RV* answer) {
  values.clear();
  CK_RV ignored = CKR_OK;
  // Bound to the caller's variable when there is one, so each assignment to `rv` below reaches the
  // caller directly.
  CK_RV& rv = answer != nullptr ? *answer : ignored;
  rv = CKR_OK;
  if (p11 == nullptr || requests.empty()) return AttributeRead::kUnreadable;
  std::vector<CK_ATTRIBUTE> attributes;
  attributes.reserve(requests.size());
  // A null pValue makes the module report the length instead of copying the value.
  for (const AttributeRequest& request : requests) attributes.push_back({request.type, nullptr, 0});
  const auto count = static_cast<CK_ULONG>(attributes.size());
  rv = p11->C_GetAttributeValue(session, object, attributes.data(), count);
  if (rv != CKR_OK) return AttributeRead::kUnreadable;
  for (const CK_ATTRIBUTE& attribute : attributes) {
    // Checked before allocating, which also keeps the addition of `spare` below from wrapping.
    if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION || attribute.ulValueLen > kMaxAttributeValueLength) {
      return AttributeRead::kUnreadable;
    }
  }
  if (admit && !admit(attributes)) return AttributeRead::kDeclined;
  std::vector<std::vector<CK_BYTE>> buffers(attributes.size());
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    buffers[i].assign(attributes[i].ulValueLen + requests[i].spare, 0);
    // A value without bytes gets no buffer; the second call then only confirms its length.
    attributes[i].pValue = buffers[i].empty() ? nullptr : buffers[i].data();
  }
  rv = p11->C_GetAttributeValue(session, object, attributes.data(), count);
  if (rv != CKR_OK) return AttributeRead::kUnreadable;
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    // The size without the spare bytes is the length first reported. For 256 bytes and one spare
    // the buffer has 257; a second answer of 257 is refused, while 200 trims the value to 200.
    if (attributes[i].ulValueLen > buffers[i].size() - requests[i].spare) return AttributeRead::kUnreadable;
    buffers[i].resize(attributes[i].ulValueLen);
  }
  // Handed over only after each value has passed, so a failure leaves `values` empty.
  values = std::move(buffers);
  return AttributeRead::kRead;
}

}  // namespace tokra
