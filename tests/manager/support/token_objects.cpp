// SPDX-License-Identifier: Apache-2.0
#include "support/token_objects.h"

#include "token/module_binding.h"

namespace testobjects {

namespace {

p11sim::Bytes Bytes(const std::string& text) { return p11sim::Bytes(text.begin(), text.end()); }

// GetSession opens the record's session once and then returns the same handle, so Create and
// VisibleObjects work in one session and share its login state.
CK_SESSION_HANDLE SessionOf(SlotRecord& record) {
  CK_SESSION_HANDLE session = 0;
  record.GetSession(&session);
  return session;
}

}  // namespace

CK_OBJECT_HANDLE Create(SlotRecord& record, const p11sim::AttributeList& attributes) {
  std::vector<CK_ATTRIBUTE> template_;
  for (const auto& [type, bytes] : attributes) {
    // Each entry only points at the bytes in `attributes`, which therefore have to stay alive
    // until C_CreateObject returns. The cast is needed because pValue is not a pointer to const.
    template_.push_back({type, const_cast<uint8_t*>(bytes.data()), static_cast<CK_ULONG>(bytes.size())});
  }
  CK_OBJECT_HANDLE handle = 0;
  if (tokra::ProcessFunctionList()->C_CreateObject(SessionOf(record), template_.data(),
                                                   static_cast<CK_ULONG>(template_.size()), &handle) != CKR_OK) {
    return 0;
  }
  return handle;
}

CK_OBJECT_HANDLE PutCertificate(SlotRecord& record, const X509* certificate, const std::string& id) {
  return Create(record, p11sim::CertificateAttributes(certificate, Bytes(id), p11sim::CommonName(certificate)));
}

void PutKeyPair(SlotRecord& record, const EVP_PKEY* key, const std::string& id) {
  auto pair = p11sim::RsaKeyPairAttributes(key, Bytes(id), "key", {});
  if (!pair) return;
  Create(record, pair->first);
  Create(record, pair->second);
}

CK_OBJECT_HANDLE PutData(SlotRecord& record, const std::string& label, bool isPrivate) {
  return Create(record, p11sim::DataAttributes(label, "tests", Bytes("payload of " + label), isPrivate));
}

std::vector<CK_OBJECT_HANDLE> VisibleObjects(SlotRecord& record) {
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  const CK_SESSION_HANDLE session = SessionOf(record);
  std::vector<CK_OBJECT_HANDLE> handles;
  if (p11->C_FindObjectsInit(session, nullptr, 0) != CKR_OK) return handles;
  CK_OBJECT_HANDLE handle = 0;
  CK_ULONG count = 0;
  // Handles come one at a time, and a count of 0 marks the end. The limit of 1000 stops the loop
  // even if the module never reports an end.
  while (handles.size() < 1000 && p11->C_FindObjects(session, &handle, 1, &count) == CKR_OK && count == 1) {
    handles.push_back(handle);
  }
  // A session holds one search at a time, so leaving this one open would make the next
  // C_FindObjectsInit fail with CKR_OPERATION_ACTIVE.
  p11->C_FindObjectsFinal(session);
  return handles;
}

}  // namespace testobjects
