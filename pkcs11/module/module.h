// SPDX-License-Identifier: Apache-2.0
// The module between C_Initialize and C_Finalize: the driver link, the slots
// and the sessions. Calls run while the module stays initialised: C_Finalize
// waits for the calls under way and no call starts during it.
#pragma once

#include <optional>
#include <shared_mutex>

#include <p11-kit/pkcs11.h>

#include "crypto/rsa_operation.h"
#include "driver/tsp_driver.h"
#include "events/event_dispatcher.h"
#include "session_mgr/session_manager.h"
#include "slot_mgr/bus_watch.h"
#include "slot_mgr/slot_manager.h"

namespace tkrvx {

class Module {
 public:
  static CK_RV Initialize(CK_VOID_PTR args);
  static CK_RV Finalize(CK_VOID_PTR reserved);

  // Runs call(module) if the module is initialised.
  template <typename Call>
  static CK_RV Run(Call call) {
    const std::shared_lock lock(s_lifecycle);
    if (!s_instance) return CKR_CRYPTOKI_NOT_INITIALIZED;
    return call(*s_instance);
  }

  CK_RV GetInfo(CK_INFO* info) const;

  // slot_calls.cpp
  CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID* list, CK_ULONG* count);
  CK_RV GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO* info);
  CK_RV GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO* info);
  CK_RV WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID* slot, CK_VOID_PTR reserved);
  CK_RV GetMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE* list, CK_ULONG* count);
  CK_RV GetMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info);

  // session_calls.cpp
  CK_RV OpenSession(CK_SLOT_ID id, CK_FLAGS flags, CK_SESSION_HANDLE* session);
  CK_RV CloseSession(CK_SESSION_HANDLE session);
  CK_RV CloseAllSessions(CK_SLOT_ID id);
  CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO* info);
  CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const CK_UTF8CHAR* pin, CK_ULONG pinLen);
  CK_RV Logout(CK_SESSION_HANDLE session);
  CK_RV SetPin(CK_SESSION_HANDLE session, const CK_UTF8CHAR* oldPin, CK_ULONG oldLen, const CK_UTF8CHAR* newPin,
               CK_ULONG newLen);
  CK_RV InitPin(CK_SESSION_HANDLE session, const CK_UTF8CHAR* pin, CK_ULONG pinLen);
  CK_RV InitToken(CK_SLOT_ID id, const CK_UTF8CHAR* soPin, CK_ULONG soPinLen, const CK_UTF8CHAR* label);

  // object_calls.cpp
  CK_RV CreateObject(CK_SESSION_HANDLE session, const CK_ATTRIBUTE* attributes, CK_ULONG count,
                     CK_OBJECT_HANDLE* object);
  CK_RV DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
  CK_RV GetObjectSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG* size);
  CK_RV GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes, CK_ULONG count);
  CK_RV SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, const CK_ATTRIBUTE* attributes,
                          CK_ULONG count);
  CK_RV FindObjectsInit(CK_SESSION_HANDLE session, const CK_ATTRIBUTE* attributes, CK_ULONG count);
  CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* objects, CK_ULONG maxCount, CK_ULONG* count);
  CK_RV FindObjectsFinal(CK_SESSION_HANDLE session);

  // crypto_calls.cpp
  CK_RV CryptoInit(OperationKind kind, CK_SESSION_HANDLE session, const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key);
  CK_RV Sign(CK_SESSION_HANDLE session, const CK_BYTE* data, CK_ULONG len, CK_BYTE* signature, CK_ULONG* signatureLen);
  CK_RV SignUpdate(CK_SESSION_HANDLE session, const CK_BYTE* part, CK_ULONG len);
  CK_RV SignFinal(CK_SESSION_HANDLE session, CK_BYTE* signature, CK_ULONG* signatureLen);
  CK_RV Verify(CK_SESSION_HANDLE session, const CK_BYTE* data, CK_ULONG len, const CK_BYTE* signature,
               CK_ULONG signatureLen);
  CK_RV VerifyUpdate(CK_SESSION_HANDLE session, const CK_BYTE* part, CK_ULONG len);
  CK_RV VerifyFinal(CK_SESSION_HANDLE session, const CK_BYTE* signature, CK_ULONG signatureLen);
  CK_RV Encrypt(CK_SESSION_HANDLE session, const CK_BYTE* data, CK_ULONG len, CK_BYTE* encrypted,
                CK_ULONG* encryptedLen);
  CK_RV Decrypt(CK_SESSION_HANDLE session, const CK_BYTE* encrypted, CK_ULONG len, CK_BYTE* data, CK_ULONG* dataLen);
  CK_RV GenerateKeyPair(CK_SESSION_HANDLE session, const CK_MECHANISM* mechanism, const CK_ATTRIBUTE* publicTemplate,
                        CK_ULONG publicCount, const CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount,
                        CK_OBJECT_HANDLE* publicKey, CK_OBJECT_HANDLE* privateKey);
  CK_RV GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE* data, CK_ULONG len);
  CK_RV SeedRandom(CK_SESSION_HANDLE session, const CK_BYTE* seed, CK_ULONG len);

  // extension_calls.cpp: the extension table's entries
  CK_RV SetTokenName(CK_SLOT_ID id, const CK_UTF8CHAR* label);
  void SetEventCallback(ModuleEventCallbackFn callback);
  CK_RV SetLoginTimeout(CK_SLOT_ID id, CK_BYTE minutes);
  CK_RV GetLoginTimeout(CK_SLOT_ID id, CK_BYTE* minutes);
  CK_RV CheckLoginTimeout(CK_SLOT_ID id);

 private:
  Module(const TspDriver& driver, bool mayCreateThreads)
      : m_driver(driver),
        m_events(mayCreateThreads),
        m_slots(m_driver, m_sessions, m_events),
        m_watch(m_slots, m_sessions, mayCreateThreads) {}

  // Runs use(session, token) under the lock of the session's slot.
  template <typename Use>
  CK_RV WithSession(CK_SESSION_HANDLE handle, Use use) {
    const std::optional<Session> found = m_sessions.Find(handle);
    if (!found) return CKR_SESSION_HANDLE_INVALID;
    return m_slots.Find(found->slot)->WithToken([&](Token& token) {
      // The session may have ended while the slot's lock was awaited.
      const std::optional<Session> session = m_sessions.Find(handle);
      if (!session) return CKR_SESSION_HANDLE_INVALID;
      return use(*session, token);
    });
  }

  static std::shared_mutex s_lifecycle;
  // Guarded by s_lifecycle. Only C_Finalize destroys the module: an
  // application that exits without it would otherwise have its tokens closed
  // by a static destructor, after the libraries under them have gone.
  static Module* s_instance;

  const TspDriver m_driver;
  SessionManager m_sessions;
  EventDispatcher m_events;  // outlives the slots, which post to it
  SlotManager m_slots;
  BusWatch m_watch;  // stops before the slots and sessions it watches go
};

}  // namespace tkrvx
