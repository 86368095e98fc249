// SPDX-License-Identifier: Apache-2.0
// Operations on the objects of a token through one session: reading values, destroying, creating all or none.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace tokra {

// Reads one attribute value whole (a length query, then the value). False when the module
// is missing, refuses either call or reports an unusable length; `value` then is empty.
bool ReadAttributeValue(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_TYPE type, std::vector<CK_BYTE>& value);

// Reads the values of all `types` in two calls for the whole list, one value per type in
// that order. False as above, for any one of them; `values` then is empty.
bool ReadAttributeValues(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                         std::span<const CK_ATTRIBUTE_TYPE> types, std::vector<std::vector<CK_BYTE>>& values);

// What becomes of a list read that the module answers with CKR_ATTRIBUTE_TYPE_INVALID or
// CKR_ATTRIBUTE_SENSITIVE (an attribute it does not know or keeps secret): nothing is read,
// or the list is read again one attribute at a time and the refused ones are left out.
enum class RefusedAttributes { kFailTheList, kLeaveOut };

// The values of `types` in that order, read as ReadAttributeValues reads them; with
// kLeaveOut a refused list costs one more read per type, and a type the module refuses
// on its own has no value (nullopt). False when nothing was read; `values` then is empty.
bool ReadAttributeValues(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                         std::span<const CK_ATTRIBUTE_TYPE> types, RefusedAttributes refused,
                         std::vector<std::optional<std::vector<CK_BYTE>>>& values);

// The CKA_ID of the first RSA key on the token (a public key, else a private one) with this
// modulus and public exponent, both as big-endian numbers without leading zeros; nothing
// when there is none, no module, or the search or the read fails.
std::optional<std::vector<CK_BYTE>> FindRsaKeyId(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session,
                                                 std::span<const CK_BYTE> modulus, std::span<const CK_BYTE> exponent);

// The module's answer to C_DestroyObject; CKR_GENERAL_ERROR without a module.
CK_RV DestroyObject(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);

// Objects created one after another that stand or fall together: what was created stays
// on the token unless the owner, on a later failure, calls DestroyCreated.
class CreatedObjects {
 public:
  CreatedObjects(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) : p11_(p11), session_(session) {}

  // C_CreateObject with the template; CKR_GENERAL_ERROR without a module.
  CK_RV Create(std::span<CK_ATTRIBUTE> attributes);
  // Destroys every object created so far, in creation order. The results are not examined:
  // the failure that led here is the one to report.
  void DestroyCreated();

  const std::vector<CK_OBJECT_HANDLE>& Handles() const { return handles_; }
  CK_FUNCTION_LIST_PTR Module() const { return p11_; }
  CK_SESSION_HANDLE Session() const { return session_; }

 private:
  CK_FUNCTION_LIST_PTR p11_;
  CK_SESSION_HANDLE session_;
  std::vector<CK_OBJECT_HANDLE> handles_;
};

struct CreateOutcome {
  std::size_t step = 0;  // the template that was refused; the count of templates when none was
  CK_RV rv = CKR_OK;     // the refusal, CKR_OK when every object was created
};

// Creates an object from each template in order and stops at the first refusal, destroying
// then the objects already created.
CreateOutcome CreateObjects(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session,
                            std::span<const std::span<CK_ATTRIBUTE>> templates);

}  // namespace tokra
