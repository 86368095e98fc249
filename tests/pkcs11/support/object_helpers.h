// SPDX-License-Identifier: Apache-2.0
// Templates and object calls for the module's object tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace p11_test {

using Bytes = std::vector<unsigned char>;

Bytes Ulong(CK_ULONG value);
Bytes Flag(bool value);
Bytes TextBytes(const std::string& text);

// A template by value: attributes with their bytes, in order.
struct Attrs {
  std::vector<std::pair<CK_ATTRIBUTE_TYPE, Bytes>> items;

  Attrs With(CK_ATTRIBUTE_TYPE type, Bytes value) const;
  Attrs Without(CK_ATTRIBUTE_TYPE type) const;
  // Points into items: valid while this template is neither changed nor gone.
  std::vector<CK_ATTRIBUTE> View();
};

// A data object with a label and a value of the given size.
Attrs DataObject(const std::string& label, bool onToken = true, bool isPrivate = false, size_t valueSize = 0);

CK_RV Create(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, Attrs attributes, CK_OBJECT_HANDLE* handle);
// The handles a find with the template yields, fetched a few at a time.
std::vector<CK_OBJECT_HANDLE> FindAll(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, Attrs attributes = {});
// One attribute's value; rv gets the call's answer.
Bytes Get(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
          CK_RV* rv = nullptr);

}  // namespace p11_test
