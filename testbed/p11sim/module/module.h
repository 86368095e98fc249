// SPDX-License-Identifier: Apache-2.0
// The simulated token engine behind the module's entry points: slots and
// their tokens, sessions and logins, objects, the extension table's state and
// the control operations. One lock guards all state; callbacks and the control
// socket run on threads of their own and call in like any application thread.
#pragma once

#include "module/control_channel.h"
#include "module/event_dispatcher.h"
#include "module/mechanisms.h"
#include "module/object_rules.h"
#include "scenario/scenario.h"

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace p11sim {

class Module {
 public:
  static Module& Instance();

  // Life cycle (module.cpp)
  CK_RV Initialize(CK_VOID_PTR args);
  CK_RV Finalize(CK_VOID_PTR reserved);
  CK_RV GetInfo(CK_INFO_PTR info);
  // The injected result for the next call of `function`, if any; also refuses
  // calls before C_Initialize (`needsInit`).
  std::optional<CK_RV> Precheck(std::string_view function, bool needsInit = true);
  // Stops the worker threads when the library is unloaded.
  void Shutdown();

  // Slots and tokens (module_slots.cpp)
  CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count);
  CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info);
  CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info);
  CK_RV GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count);
  CK_RV GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info);
  CK_RV WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot);

  // Sessions, login and PINs (module_sessions.cpp)
  CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE_PTR session);
  CK_RV CloseSession(CK_SESSION_HANDLE session);
  CK_RV CloseAllSessions(CK_SLOT_ID slot);
  CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info);
  CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen);
  CK_RV Logout(CK_SESSION_HANDLE session);
  CK_RV InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR soPin, CK_ULONG soPinLen, CK_UTF8CHAR_PTR label);
  CK_RV InitPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen);
  CK_RV SetPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLen, CK_UTF8CHAR_PTR newPin,
               CK_ULONG newLen);

  // Objects (module_objects.cpp)
  CK_RV CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                     CK_OBJECT_HANDLE_PTR object);
  CK_RV DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
  CK_RV GetObjectSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG_PTR size);
  CK_RV GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                          CK_ULONG count);
  CK_RV SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                          CK_ULONG count);
  CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
  CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR count);
  CK_RV FindObjectsFinal(CK_SESSION_HANDLE session);

  // Key generation and signing (module_crypto.cpp)
  CK_RV GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicTemplate,
                        CK_ULONG publicCount, CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                        CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey);
  CK_RV SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
  CK_RV Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLen, CK_BYTE_PTR signature,
             CK_ULONG_PTR signatureLen);

  // Extension table (module_extensions.cpp)
  CK_RV SetTokenName(CK_SLOT_ID slot, CK_ULONG userType, CK_UTF8CHAR_PTR label32);
  void SetEventCallback(ModuleEventCallbackFn callback);
  CK_RV SetLoginTimeout(CK_SLOT_ID slot, CK_BYTE minutes);
  CK_RV GetLoginTimeout(CK_SLOT_ID slot, CK_BYTE* minutes);
  CK_RV CheckLoginTimeout(CK_SLOT_ID slot);

  // Control (module_control.cpp)
  CK_RV LoadScenarioFile(const std::string& path, std::string& error);
  CK_RV LoadScenarioText(std::string_view text, std::string& error);
  CK_RV SaveScenario(const std::string& path, std::string& error);
  CK_RV InsertToken(CK_SLOT_ID slot);
  CK_RV RemoveToken(CK_SLOT_ID slot);
  CK_RV ExpireLogin(CK_SLOT_ID slot);
  CK_RV FireEvent(CK_SLOT_ID slot, uint32_t code);
  CK_RV LogoutFromOutside(CK_SLOT_ID slot);
  CK_RV LabelFromOutside(CK_SLOT_ID slot, std::string_view text);
  CK_RV InitFromOutside(CK_SLOT_ID slot, std::string_view text);
  CK_RV FailFunction(std::string_view function, CK_RV rv, uint32_t calls);
  CK_RV FailSlotInfo(CK_SLOT_ID slot, CK_RV rv);
  CK_RV FailTokenInfo(CK_SLOT_ID slot, CK_RV rv);
  CK_RV SetSecondsPerMinute(uint32_t seconds);
  CK_RV AdvanceClock(uint32_t seconds);
  void FlushEvents();
  std::string StateText();

 private:
  enum class LoginKind { kNone, kUser, kSo };

  struct Session {
    CK_SLOT_ID slot = 0;
    bool readWrite = false;
    bool finding = false;
    std::vector<CK_OBJECT_HANDLE> found;
    size_t foundNext = 0;
    std::optional<SignOperation> signing;
  };

  // Process-local state of a slot, not saved.
  struct SlotRuntime {
    LoginKind login = LoginKind::kNone;
    int64_t lastActivity = 0;
    bool expiryPending = false;  // CheckLoginTimeout reports it once
    bool eventPending = false;   // C_WaitForSlotEvent reports it once
  };

  struct LiveObject {
    CK_SLOT_ID slot = 0;
    CK_SESSION_HANDLE owner = 0;  // 0 for a token object
    StoredObject data;
  };

  // Ensures every session-based call starts from a current login state.
  using Lock = std::unique_lock<std::mutex>;
  Lock Acquire();

  // Helpers; the lock is held.
  CK_RV EnsureScenario();  // the environment's scenario, or the defaults
  std::optional<CK_RV> TakeFault(std::string_view function);
  void ReplaceScenario(Scenario scenario, std::optional<std::string> path);
  Scenario SnapshotScenario();  // with the token objects put back
  void Persist();
  int64_t Now() const;
  void CheckExpiries();
  void Tick();
  CK_RV FindSlot(CK_SLOT_ID id, SlotState*& slot);
  CK_RV FindPresentToken(CK_SLOT_ID id, SlotState*& slot);
  CK_RV UseSession(CK_SESSION_HANDLE handle, Session*& session, SlotState*& slot);
  SlotRuntime& Runtime(CK_SLOT_ID slot) { return runtime_[slot]; }
  CK_STATE SessionState(const Session& session);
  void EndLogin(CK_SLOT_ID slot);
  void CloseSessionNow(CK_SESSION_HANDLE handle);
  void CloseSessionsOf(CK_SLOT_ID slot);
  void DestroyObjectsOf(CK_SLOT_ID slot);
  void MarkSlotEvent(CK_SLOT_ID slot);
  CK_RV CheckPin(PinState& pin, const TokenState& token, CK_UTF8CHAR_PTR value, CK_ULONG length);
  CK_RV StorePin(PinState& pin, const TokenState& token, CK_UTF8CHAR_PTR value, CK_ULONG length, uint32_t defaultTries);
  CK_FLAGS TokenFlags(const SlotState& slot);
  uint32_t UsedMemory(CK_SLOT_ID slot, bool privateMemory);
  bool Visible(const LiveObject& object, const Session& session);
  LiveObject* FindObject(CK_OBJECT_HANDLE handle, const Session& session);
  CK_RV UseObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE objectHandle, Session*& session, SlotState*& slot,
                  LiveObject*& object);
  static CK_RV CheckWritable(const LiveObject& object, const Session& session, const SlotState& slot);
  // Whether the session may store the new objects: session kind, write protection, login, memory.
  CK_RV CheckStorable(const Session& session, const SlotState& slot,
                      std::initializer_list<const StoredObject*> objects);
  CK_ULONG SessionCount(CK_SLOT_ID slot, bool readWriteOnly);
  void StartWorkers(const std::string& controlPath);
  void StopWorkers();
  std::string ControlPath() const;

  std::mutex lifecycle_;  // orders Initialize/Finalize; taken before mutex_
  std::mutex mutex_;
  std::condition_variable slotEvent_;
  bool initialized_ = false;
  uint64_t initGeneration_ = 0;
  bool scenarioChosen_ = false;
  Scenario scenario_;  // token objects live in objects_ while loaded
  std::optional<std::string> scenarioPath_;
  std::map<CK_SLOT_ID, SlotRuntime> runtime_;
  std::map<CK_SESSION_HANDLE, Session> sessions_;
  std::map<CK_OBJECT_HANDLE, LiveObject> objects_;
  CK_SESSION_HANDLE nextSession_ = 1;
  CK_OBJECT_HANDLE nextObject_ = 1;
  int64_t clockOffset_ = 0;
  EventDispatcher events_;
  ControlChannel control_;
};

}  // namespace p11sim
