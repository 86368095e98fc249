// SPDX-License-Identifier: Apache-2.0
// The standard's object functions: each hands its arguments to the module
// and keeps every exception on this side of the C interface.
#include <p11-kit/pkcs11.h>

#include "module/module_call.h"

using tkrvx::Enter;
using tkrvx::Module;

extern "C" {

// Passes the creation, reading, changing, finding and destruction of objects to the module, with
// Enter supplying the instance. A search spans three calls on one session: C_FindObjectsInit sets
// the template, C_FindObjects returns handles in portions, and C_FindObjectsFinal ends it.
CK_RV C_CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                     CK_OBJECT_HANDLE_PTR object) {
  return Enter([&](Module& module) { return module.CreateObject(session, attributes, count, object); });
}

CK_RV C_DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  return Enter([&](Module& module) { return module.DestroyObject(session, object); });
}

CK_RV C_GetObjectSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG_PTR size) {
  return Enter([&](Module& module) { return module.GetObjectSize(session, object, size); });
}

// The array is both input and output: by the standard, an entry with a null value pointer gets
// only its length filled in.
CK_RV C_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                          CK_ULONG count) {
  return Enter([&](Module& module) { return module.GetAttributeValue(session, object, attributes, count); });
}

CK_RV C_SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                          CK_ULONG count) {
  return Enter([&](Module& module) { return module.SetAttributeValue(session, object, attributes, count); });
}

// By the standard, a count of 0 matches every object the session can see.
CK_RV C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  return Enter([&](Module& module) { return module.FindObjectsInit(session, attributes, count); });
}

// With 25 matches and a maxCount of 10, successive calls report 10, 10, 5 and then 0, which marks
// the end.
CK_RV C_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR count) {
  return Enter([&](Module& module) { return module.FindObjects(session, objects, maxCount, count); });
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE session) {
  return Enter([&](Module& module) { return module.FindObjectsFinal(session); });
}

}  // extern "C"
