// SPDX-License-Identifier: Apache-2.0
// Object creation, destruction, attributes and search.
#include "module/module.h"

namespace p11sim {

CK_RV Module::UseObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE objectHandle, Session*& session, SlotState*& slot,
                        LiveObject*& object) {
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  object = FindObject(objectHandle, *session);
  return object ? CKR_OK : CKR_OBJECT_HANDLE_INVALID;
}

// Token objects change only through read-write sessions on a writable token.
CK_RV Module::CheckWritable(const LiveObject& object, const Session& session, const SlotState& slot) {
  // A nonzero owner marks a session object, which takes no token storage and so stays changeable
  // in read-only sessions.
  if (object.owner != 0) return CKR_OK;
  if (!session.readWrite) return CKR_SESSION_READ_ONLY;
  if (slot.token->writeProtected) return CKR_TOKEN_WRITE_PROTECTED;
  return CKR_OK;
}

CK_RV Module::CheckStorable(const Session& session, const SlotState& slot,
                            std::initializer_list<const StoredObject*> objects) {
  const TokenState& token = *slot.token;
  uint64_t added[2] = {0, 0};  // public, private token memory
  bool stored[2] = {false, false};
  for (const StoredObject* object : objects) {
    const bool onToken = IsTokenObject(*object);
    const bool isPrivate = IsPrivateObject(*object);
    if (onToken && !session.readWrite) return CKR_SESSION_READ_ONLY;
    if (onToken && token.writeProtected) return CKR_TOKEN_WRITE_PROTECTED;
    if (isPrivate && Runtime(session.slot).login != LoginKind::kUser) return CKR_USER_NOT_LOGGED_IN;
    if (onToken) {
      added[isPrivate ? 1 : 0] += ObjectSize(*object);
      stored[isPrivate ? 1 : 0] = true;
    }
  }
  for (bool isPrivate : {false, true}) {
    const uint64_t total = isPrivate ? token.totalPrivateMemory : token.totalPublicMemory;
    const int kind = isPrivate ? 1 : 0;
    if (stored[kind] && uint64_t{UsedMemory(session.slot, isPrivate)} + added[kind] > total) return CKR_DEVICE_MEMORY;
  }
  return CKR_OK;
}

CK_RV Module::CreateObject(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                           CK_OBJECT_HANDLE_PTR object) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  if (!object) return CKR_ARGUMENTS_BAD;
  AttributeList given;
  if (CK_RV rv = CopyTemplate(attributes, count, given); rv != CKR_OK) return rv;
  const TokenState& token = *slot->token;
  StoredObject built;
  if (CK_RV rv = BuildObject(given, {token.minRsaKeyBits, token.maxRsaKeyBits}, built); rv != CKR_OK) return rv;
  if (CK_RV rv = CheckStorable(*session, *slot, {&built}); rv != CKR_OK) return rv;
  const bool onToken = IsTokenObject(built);
  *object = nextObject_++;
  objects_[*object] = LiveObject{session->slot, onToken ? 0 : handle, std::move(built)};
  if (onToken) Persist();
  return CKR_OK;
}

CK_RV Module::DestroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE objectHandle) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  LiveObject* object = nullptr;
  if (CK_RV rv = UseObject(handle, objectHandle, session, slot, object); rv != CKR_OK) return rv;
  if (CK_RV rv = CheckWritable(*object, *session, *slot); rv != CKR_OK) return rv;
  // Read before the erase, which leaves the object pointer dangling.
  const bool onToken = object->owner == 0;
  objects_.erase(objectHandle);
  if (onToken) Persist();
  return CKR_OK;
}

CK_RV Module::GetObjectSize(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE objectHandle, CK_ULONG_PTR size) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  LiveObject* object = nullptr;
  if (CK_RV rv = UseObject(handle, objectHandle, session, slot, object); rv != CKR_OK) return rv;
  if (!size) return CKR_ARGUMENTS_BAD;
  *size = ObjectSize(object->data);
  return CKR_OK;
}

CK_RV Module::GetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE objectHandle, CK_ATTRIBUTE_PTR attributes,
                                CK_ULONG count) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  LiveObject* object = nullptr;
  if (CK_RV rv = UseObject(handle, objectHandle, session, slot, object); rv != CKR_OK) return rv;
  return ReadAttributes(object->data, attributes, count);
}

CK_RV Module::SetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE objectHandle, CK_ATTRIBUTE_PTR attributes,
                                CK_ULONG count) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  LiveObject* object = nullptr;
  if (CK_RV rv = UseObject(handle, objectHandle, session, slot, object); rv != CKR_OK) return rv;
  if (CK_RV rv = CheckWritable(*object, *session, *slot); rv != CKR_OK) return rv;
  const bool onToken = object->owner == 0;
  AttributeList changes;
  if (CK_RV rv = CopyTemplate(attributes, count, changes); rv != CKR_OK) return rv;
  StoredObject changed = object->data;
  if (CK_RV rv = ChangeAttributes(changed, changes); rv != CKR_OK) return rv;
  if (onToken) {
    const TokenState& token = *slot->token;
    bool isPrivate = IsPrivateObject(changed);
    uint64_t total = isPrivate ? token.totalPrivateMemory : token.totalPublicMemory;
    uint64_t others = UsedMemory(session->slot, isPrivate) - ObjectSize(object->data);
    if (others + ObjectSize(changed) > total) return CKR_DEVICE_MEMORY;
  }
  object->data = std::move(changed);
  if (onToken) Persist();
  return CKR_OK;
}

// Collects the matching handles at once, so objects created later do not appear in this search. An
// empty template matches each object the session can see.
CK_RV Module::FindObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  // One search per session; FindObjectsFinal must end it before another can start.
  if (session->finding) return CKR_OPERATION_ACTIVE;
  AttributeList pattern;
  if (CK_RV rv = CopyTemplate(attributes, count, pattern); rv != CKR_OK) return rv;
  session->found.clear();
  for (const auto& [objectHandle, object] : objects_) {
    if (Visible(object, *session) && MatchesTemplate(object.data, pattern)) session->found.push_back(objectHandle);
  }
  session->foundNext = 0;
  // Set last, so a malformed template leaves no search active.
  session->finding = true;
  return CKR_OK;
}

CK_RV Module::FindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objectHandles, CK_ULONG maxCount,
                          CK_ULONG_PTR count) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  if (!session->finding) return CKR_OPERATION_NOT_INITIALIZED;
  // A null handle array is accepted when maxCount is 0, since nothing is written to it.
  if (!count || (maxCount > 0 && !objectHandles)) return CKR_ARGUMENTS_BAD;
  CK_ULONG returned = 0;
  // The position is kept in the session between calls. Five matches read with maxCount 2 come back
  // as 2, 2, 1 and then 0, which tells the caller that the search is exhausted.
  while (returned < maxCount && session->foundNext < session->found.size()) {
    CK_OBJECT_HANDLE candidate = session->found[session->foundNext++];
    // FindObject checks visibility again, so private objects found before a logout are skipped as
    // well.
    if (FindObject(candidate, *session)) objectHandles[returned++] = candidate;  // skip objects gone since
  }
  *count = returned;
  return CKR_OK;
}

CK_RV Module::FindObjectsFinal(CK_SESSION_HANDLE handle) {
  Lock lock = Acquire();
  Session* session = nullptr;
  SlotState* slot = nullptr;
  if (CK_RV rv = UseSession(handle, session, slot); rv != CKR_OK) return rv;
  if (!session->finding) return CKR_OPERATION_NOT_INITIALIZED;
  // The search stays active until this point, even after FindObjects has returned its last handle.
  session->finding = false;
  session->found.clear();
  return CKR_OK;
}

}  // namespace p11sim
