// SPDX-License-Identifier: Apache-2.0
// Templates and object calls for the module's object tests.
#include "object_helpers.h"

#include <algorithm>
#include <cstring>

namespace p11_test {

// Builds attribute templates that own their bytes and runs create, find and read calls with them.
// Tests start from a base such as DataObject and derive variants with With and Without, which
// change a copy and leave the base alone. View then lays a CK_ATTRIBUTE array over the stored
// bytes for the C interface. Create and FindAll take their template by value, so the bytes behind
// that array live until the call is over.
Bytes Ulong(CK_ULONG value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

Bytes Flag(bool value) { return {static_cast<unsigned char>(value ? CK_TRUE : CK_FALSE)}; }

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Removing the type first keeps it from appearing twice. The new value goes to the end, so
// replacing CKA_TOKEN in a DataObject template moves it behind CKA_VALUE.
Attrs Attrs::With(CK_ATTRIBUTE_TYPE type, Bytes value) const {
  Attrs changed = Without(type);
  changed.items.emplace_back(type, std::move(value));
  return changed;
}

Attrs Attrs::Without(CK_ATTRIBUTE_TYPE type) const {
  Attrs changed = *this;
  std::erase_if(changed.items, [type](const auto& item) { return item.first == type; });
  return changed;
}

std::vector<CK_ATTRIBUTE> Attrs::View() {
  std::vector<CK_ATTRIBUTE> view;
  // An empty value becomes a null pointer with length 0. The loop binds by reference because the
  // pointers must refer to items, not to copies.
  for (auto& [type, value] : items) view.push_back({type, value.empty() ? nullptr : value.data(), value.size()});
  return view;
}

Attrs DataObject(const std::string& label, bool onToken, bool isPrivate, size_t valueSize) {
  return {{{CKA_CLASS, Ulong(CKO_DATA)},
           {CKA_TOKEN, Flag(onToken)},
           {CKA_PRIVATE, Flag(isPrivate)},
           {CKA_LABEL, TextBytes(label)},
           {CKA_VALUE, Bytes(valueSize, 0x42)}}};
}

CK_RV Create(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, Attrs attributes, CK_OBJECT_HANDLE* handle) {
  std::vector<CK_ATTRIBUTE> view = attributes.View();
  CK_OBJECT_HANDLE ignored = CK_INVALID_HANDLE;
  return p11->C_CreateObject(session, view.data(), view.size(), handle != nullptr ? handle : &ignored);
}

std::vector<CK_OBJECT_HANDLE> FindAll(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, Attrs attributes) {
  std::vector<CK_ATTRIBUTE> view = attributes.View();
  std::vector<CK_OBJECT_HANDLE> found;
  // A refused search gives the same empty result as one without matches, and there is no search to
  // finalise.
  if (p11->C_FindObjectsInit(session, view.data(), view.size()) != CKR_OK) return found;
  // Seven handles per call make larger results span several calls: 15 matches arrive as 7, 7 and
  // 1, and a fourth call with count 0 ends the loop.
  CK_OBJECT_HANDLE batch[7];
  CK_ULONG count = 0;
  // At most a few thousand objects fit on a token.
  for (int i = 0; i < 10000 && p11->C_FindObjects(session, batch, 7, &count) == CKR_OK && count != 0; ++i) {
    found.insert(found.end(), batch, batch + count);
  }
  p11->C_FindObjectsFinal(session);
  return found;
}

Bytes Get(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
          CK_RV* rv) {
  CK_ATTRIBUTE attribute{type, nullptr, 0};
  // With a null pValue the call only reports the length, which sizes the buffer for the second
  // call.
  CK_RV result = p11->C_GetAttributeValue(session, object, &attribute, 1);
  Bytes value;
  if (result == CKR_OK) {
    value.resize(attribute.ulValueLen);
    attribute.pValue = value.data();
    result = p11->C_GetAttributeValue(session, object, &attribute, 1);
  }
  // rv gets the answer of the last call made. Without it a caller can't tell a failed read from an
  // empty value.
  if (rv != nullptr) *rv = result;
  return result == CKR_OK ? value : Bytes{};
}

}  // namespace p11_test
