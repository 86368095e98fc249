// SPDX-License-Identifier: Apache-2.0
// One PKCS#11 slot: cached slot and token information, the slot's one session,
// the login test and the list of objects on its token.
//
// The monitor thread, the timeout thread, the module's event callback and the GUI
// thread all use a record, so its cached fields are guarded by a mutex that is never
// held across a module call; readers take consistent copies.
#pragma once

#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "attribute_reader.h"
#include "module_binding.h"
#include "slot_state.h"
#include "tkrvx_aux.h"

class SlotRecord {
 public:
  SlotRecord(CK_SLOT_ID slotId, std::string moduleName,
             tokra::ExtensionTable extensions = tokra::ExtensionTable::kRequired);
  ~SlotRecord();
  SlotRecord(const SlotRecord&) = delete;
  SlotRecord& operator=(const SlotRecord&) = delete;

  bool Init();
  bool RefreshSlotInfo();
  bool RefreshTokenInfo();
  void UpdateTokenInfo();
  void OnTokenInserted();
  void OnTokenRemoved();
  void Reset();

  bool IsLoggedIn() const;
  CK_RV GetSession(CK_SESSION_HANDLE* session);
  void CloseSession();
  CK_RV Login(const CK_UTF8CHAR* pin, CK_ULONG pinLength);
  CK_RV Logout();

  // Lists the token's objects until the search ends or the list's budget is spent; what
  // fit stays listed, and a spent budget is no failure.
  bool LoadObjects();

  // What the object list may take in all, each entry counted with its ID and label. A
  // module may give every object values of the reader's limit, and list thousands of them.
  static constexpr std::size_t kObjectListBudget = 64u << 20;

  // Writes the label through the module's extension table and keeps it as the cached
  // label on success. More than 32 bytes: CKR_ARGUMENTS_BAD.
  CK_RV SetLabel(std::string_view label);

  // With an optional table, a module without one binds too, and the record has no table.
  bool BindModuleExtensions();
  // Registers the module's event callback through the record's extension table, if any.
  void RegisterEventCallback(ModuleEventCallbackFn callback);

  CK_SLOT_ID SlotId() const { return slotId_; }
  // The one way to read the cached fields: a consistent copy.
  SlotState Snapshot() const;
  bool TokenPresent() const;
  CK_SESSION_HANDLE Session() const;
  AuxFunctionList* AuxFunctions() const { return auxFunctions_; }

 private:
  CK_SESSION_HANDLE TakeSession();

  enum class ObjectRead { kAdded, kUnreadable, kOverBudget };
  // Reads the object's ID and label and lists it, unless that takes more than `budget`
  // bytes, which the lengths tell before anything is read; `budget` is reduced by its cost.
  ObjectRead AddObject(CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS objectClass, std::size_t& budget);
  ObjectRead ReadObjectLabel(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle, ObjectEntry& entry,
                             std::size_t& budget);
  ObjectRead ReadObjectIdAndLabel(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle, ObjectEntry& entry,
                                  std::size_t& budget);
  ObjectRead ReadListedAttributes(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle,
                                  std::span<const tokra::AttributeRequest> requests,
                                  std::vector<std::vector<CK_BYTE>>& values, std::size_t& budget);

  // Bounds on what a module may make the record hold.
  static constexpr std::size_t kMaxObjects = 100000;

  const CK_SLOT_ID slotId_;
  const std::string moduleName_;
  const tokra::ExtensionTable extensions_;
  mutable std::mutex stateMutex_;
  SlotState state_;
  mutable std::mutex sessionMutex_;
  CK_SESSION_HANDLE session_ = 0;
  AuxFunctionList* auxFunctions_ = nullptr;
  void* moduleHandle_ = nullptr;
};
