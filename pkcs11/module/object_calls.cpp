// SPDX-License-Identifier: Apache-2.0
// The object functions: each runs on the token of its session, whose object
// manager applies the standard's rules.
#include "module/module.h"
#include "object_mgr/object_manager.h"

namespace tkrvx {

// The object manager gets the session's handle, not the Session copy. WithSession has just checked
// that handle under the slot's lock, and closing a session takes the same lock, so it stays open
// while Create runs.
CK_RV Module::CreateObject(CK_SESSION_HANDLE session, const CK_ATTRIBUTE* attributes, CK_ULONG count,
                           CK_OBJECT_HANDLE* object) {
  return WithSession(session, [&](const Session&, Token& token) {
    return token.Objects().Create(session, attributes, count, object);
  });
}

CK_RV Module::DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  return WithSession(session, [&](const Session&, Token& token) { return token.Objects().Destroy(session, object); });
}

CK_RV Module::GetObjectSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG* size) {
  return WithSession(session,
                     [&](const Session&, Token& token) { return token.Objects().GetSize(session, object, size); });
}

// The results go into the caller's own attribute array, which is why it is not const here as it is
// in SetAttributeValue.
CK_RV Module::GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes,
                                CK_ULONG count) {
  return WithSession(session, [&](const Session&, Token& token) {
    return token.Objects().GetAttributes(session, object, attributes, count);
  });
}

CK_RV Module::SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, const CK_ATTRIBUTE* attributes,
                                CK_ULONG count) {
  return WithSession(session, [&](const Session&, Token& token) {
    return token.Objects().SetAttributes(session, object, attributes, count);
  });
}

// A search spans several calls: FindInit starts it, Find hands out handles and FindFinal ends it.
// Each call takes the slot's lock on its own and nothing is kept in this class, so the object
// manager has to remember the search by session handle.
CK_RV Module::FindObjectsInit(CK_SESSION_HANDLE session, const CK_ATTRIBUTE* attributes, CK_ULONG count) {
  return WithSession(
      session, [&](const Session&, Token& token) { return token.Objects().FindInit(session, attributes, count); });
}

// Passes on at most maxCount as the room in objects; count is where the number found is returned.
CK_RV Module::FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* objects, CK_ULONG maxCount, CK_ULONG* count) {
  return WithSession(
      session, [&](const Session&, Token& token) { return token.Objects().Find(session, objects, maxCount, count); });
}

CK_RV Module::FindObjectsFinal(CK_SESSION_HANDLE session) {
  return WithSession(session, [&](const Session&, Token& token) { return token.Objects().FindFinal(session); });
}

}  // namespace tkrvx
