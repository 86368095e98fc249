// SPDX-License-Identifier: Apache-2.0
#include "slot_record.h"

#include <dlfcn.h>

#include <string>
#include <utility>
#include <vector>

#include "module_binding.h"
#include "token_text.h"

using tokra::ProcessFunctionList;

namespace {

constexpr CK_ULONG kDefaultMinRsaKeyBits = 512;
constexpr CK_ULONG kDefaultMaxRsaKeyBits = 2048;

}  // namespace

SlotRecord::SlotRecord(CK_SLOT_ID slotId, std::string moduleName, tokra::ExtensionTable extensions)
    : slotId_(slotId), moduleName_(std::move(moduleName)), extensions_(extensions) {
  state_.slotId = slotId;
}

SlotRecord::~SlotRecord() {
  // dlopen counts references, so this gives up only the record's own and leaves the module loaded
  // for other holders.
  if (moduleHandle_ != nullptr) dlclose(moduleHandle_);
}

// Slot information and the extension table are required; a token that cannot be read does not fail
// the call and shows only as tokenInfoValid being false.
bool SlotRecord::Init() {
  if (!RefreshSlotInfo() || !BindModuleExtensions()) return false;
  if (TokenPresent()) RefreshTokenInfo();
  return true;
}

bool SlotRecord::BindModuleExtensions() {
  if (moduleHandle_ != nullptr) return true;
  moduleHandle_ = dlopen(moduleName_.c_str(), RTLD_NOW);
  if (moduleHandle_ == nullptr) return false;
  if (auxFunctions_ != nullptr) return true;
  auto getAux = reinterpret_cast<E_GetAuxFunctionListFn>(dlsym(moduleHandle_, "E_GetAuxFunctionList"));
  if (getAux == nullptr || getAux(&auxFunctions_) != CKR_OK || auxFunctions_ == nullptr) {
    auxFunctions_ = nullptr;
    if (extensions_ == tokra::ExtensionTable::kOptional) return true;
    dlclose(moduleHandle_);
    moduleHandle_ = nullptr;
    return false;
  }
  return true;
}

void SlotRecord::RegisterEventCallback(ModuleEventCallbackFn callback) {
  if (auxFunctions_ != nullptr) auxFunctions_->SetEventCallback(callback);
}

bool SlotRecord::RefreshSlotInfo() {
  CK_FUNCTION_LIST_PTR p11 = ProcessFunctionList();
  if (p11 == nullptr) return false;
  CK_SLOT_INFO info{};
  if (p11->C_GetSlotInfo(slotId_, &info) != CKR_OK) return false;
  std::lock_guard lock(stateMutex_);
  // PKCS#11 text fields have a fixed width and no terminating zero, so the size goes along with
  // each.
  state_.slotDescription = tokra::TrimmedField(info.slotDescription, sizeof info.slotDescription);
  state_.slotManufacturer = tokra::TrimmedField(info.manufacturerID, sizeof info.manufacturerID);
  state_.slotHardwareVersion = info.hardwareVersion;
  state_.slotFirmwareVersion = info.firmwareVersion;
  state_.slotFlags = info.flags;
  // The flag can only switch presence on here; switching it off is left to Reset, reached through
  // OnTokenRemoved.
  if ((info.flags & CKF_TOKEN_PRESENT) != 0) state_.tokenPresent = true;
  return true;
}

// Returns true once the module has been asked, even if both queries failed. Whether the token
// fields are current is told by tokenInfoValid; after a failed read they keep their former values.
bool SlotRecord::RefreshTokenInfo() {
  CK_FUNCTION_LIST_PTR p11 = ProcessFunctionList();
  if (!TokenPresent() || p11 == nullptr) return false;

  CK_TOKEN_INFO info{};
  const bool infoRead = p11->C_GetTokenInfo(slotId_, &info) == CKR_OK;
  CK_MECHANISM_INFO mechanism{};
  const bool mechanismRead = p11->C_GetMechanismInfo(slotId_, CKM_RSA_PKCS_KEY_PAIR_GEN, &mechanism) == CKR_OK;

  std::lock_guard lock(stateMutex_);
  if (infoRead) {
    state_.label = tokra::TrimmedField(info.label, sizeof info.label);
    state_.utcTime = tokra::TrimmedField(info.utcTime, sizeof info.utcTime);
    state_.model = tokra::TrimmedField(info.model, sizeof info.model);
    state_.serialNumber = tokra::RawField(info.serialNumber, sizeof info.serialNumber);
    state_.tokenHardwareVersion = info.hardwareVersion;
    state_.tokenFirmwareVersion = info.firmwareVersion;
    state_.totalPrivateMemory = info.ulTotalPrivateMemory;
    state_.freePrivateMemory = info.ulFreePrivateMemory;
    state_.freePublicMemory = info.ulFreePublicMemory;
    state_.totalPublicMemory = info.ulTotalPublicMemory;
    state_.minPinLen = info.ulMinPinLen;
    state_.maxPinLen = info.ulMaxPinLen;
    state_.rwSessionCount = info.ulRwSessionCount;
    state_.maxRwSessionCount = info.ulMaxRwSessionCount;
    state_.sessionCount = info.ulSessionCount;
    state_.maxSessionCount = info.ulMaxSessionCount;
    state_.tokenFlags = info.flags;
  }
  state_.tokenInfoValid = infoRead;
  // Without mechanism information the range falls back to 512 to 2048 bits, so there are limits to
  // work with even then.
  state_.minRsaKeyBits = mechanismRead ? mechanism.ulMinKeySize : kDefaultMinRsaKeyBits;
  state_.maxRsaKeyBits = mechanismRead ? mechanism.ulMaxKeySize : kDefaultMaxRsaKeyBits;
  return true;
}

void SlotRecord::UpdateTokenInfo() {
  if (TokenPresent()) RefreshTokenInfo();
}

void SlotRecord::OnTokenInserted() {
  // The slot comes first because it sets tokenPresent, without which RefreshTokenInfo refuses to
  // run.
  if (RefreshSlotInfo() && TokenPresent()) RefreshTokenInfo();
}

void SlotRecord::OnTokenRemoved() {
  if (ProcessFunctionList() == nullptr) return;
  CloseSession();
  Reset();
}

// Clears the label, the two flags and the object list; the remaining fields keep the old token's
// values until the next successful refresh.
void SlotRecord::Reset() {
  std::lock_guard lock(stateMutex_);
  state_.label.clear();
  state_.tokenPresent = false;
  state_.tokenInfoValid = false;
  state_.objects.clear();
}

bool SlotRecord::IsLoggedIn() const {
  CK_FUNCTION_LIST_PTR p11 = ProcessFunctionList();
  const CK_SESSION_HANDLE session = Session();
  if (p11 == nullptr || session == 0) return false;
  CK_SESSION_INFO info{};
  if (p11->C_GetSessionInfo(session, &info) != CKR_OK) return false;
  // The state is asked of the module each time, so a login that ended there is noticed. Any state
  // but the two public ones counts as logged in, the security officer's included.
  return info.state != CKS_RO_PUBLIC_SESSION && info.state != CKS_RW_PUBLIC_SESSION;
}

// The session lock is never held across a module call: the module may call back into
// the program (ModuleEventCallback) from inside any call, on the calling thread.
CK_RV SlotRecord::GetSession(CK_SESSION_HANDLE* session) {
  if (session == nullptr) return CKR_ARGUMENTS_BAD;
  *session = 0;
  CK_FUNCTION_LIST_PTR p11 = ProcessFunctionList();
  if (p11 == nullptr) return CKR_GENERAL_ERROR;
  *session = Session();
  if (*session != 0) return CKR_OK;
  CK_SESSION_HANDLE opened = 0;
  const CK_RV rv = p11->C_OpenSession(slotId_, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &opened);
  if (rv != CKR_OK) return rv;
  CK_SESSION_HANDLE surplus = 0;
  {
    std::lock_guard lock(sessionMutex_);
    // If two threads both see no session and open 5 and 6, the first to get here stores 5; the
    // second then finds 5, returns it as well and closes its own 6 after releasing the lock.
    if (session_ == 0) {
      session_ = opened;
    } else {
      surplus = opened;  // another thread opened the slot's session meanwhile
    }
    *session = session_;
  }
  if (surplus != 0) p11->C_CloseSession(surplus);
  return CKR_OK;
}

CK_SESSION_HANDLE SlotRecord::TakeSession() {
  std::lock_guard lock(sessionMutex_);
  // Reading and zeroing under one lock gives the handle to a single caller, so two threads cannot
  // both close it.
  return std::exchange(session_, 0);
}

void SlotRecord::CloseSession() {
  CK_FUNCTION_LIST_PTR p11 = ProcessFunctionList();
  const CK_SESSION_HANDLE session = TakeSession();
  if (session != 0 && p11 != nullptr) p11->C_CloseSession(session);
}

CK_RV SlotRecord::Login(const CK_UTF8CHAR* pin, CK_ULONG pinLength) {
  if (!TokenPresent()) return CKR_DEVICE_REMOVED;
  CK_FUNCTION_LIST_PTR p11 = ProcessFunctionList();
  if (p11 == nullptr) return CKR_GENERAL_ERROR;
  CK_SESSION_HANDLE session = 0;
  const CK_RV rv = GetSession(&session);
  if (rv != CKR_OK) return rv;
  // In PKCS#11 a login covers all of the application's sessions with the token, and logging in
  // twice is an error. Ending any earlier login makes the PIN really be checked; the result is
  // ignored because usually nobody is logged in.
  p11->C_Logout(session);
  return p11->C_Login(session, CKU_USER, const_cast<CK_UTF8CHAR_PTR>(pin), pinLength);
}

CK_RV SlotRecord::Logout() {
  if (!TokenPresent()) return CKR_DEVICE_REMOVED;
  CK_FUNCTION_LIST_PTR p11 = ProcessFunctionList();
  if (p11 == nullptr) return CKR_GENERAL_ERROR;
  // Taken out before the module calls, so a thread asking meanwhile opens a new session rather
  // than getting one about to close. The caller receives the result of closing, not of logging
  // out.
  const CK_SESSION_HANDLE session = TakeSession();
  p11->C_Logout(session);
  return p11->C_CloseSession(session);
}

bool SlotRecord::LoadObjects() {
  if (!TokenPresent()) return false;
  {
    std::lock_guard lock(stateMutex_);
    state_.objects.clear();
  }
  CK_FUNCTION_LIST_PTR p11 = ProcessFunctionList();
  if (p11 == nullptr) return false;
  CK_SESSION_HANDLE session = 0;
  if (GetSession(&session) != CKR_OK) return false;

  p11->C_FindObjectsInit(session, nullptr, 0);
  bool ok = true;
  std::size_t budget = kObjectListBudget;
  // Each pass either fails, ends, or yields one object; a module that never ends the
  // search is cut off once the list holds more handles than a session could address.
  for (std::size_t found = 0;; ++found) {
    CK_OBJECT_HANDLE handle = 0;
    CK_ULONG count = 0;
    if (p11->C_FindObjects(session, &handle, 1, &count) != CKR_OK) {
      ok = false;
      break;
    }
    if (count != 1 || found >= kMaxObjects) break;
    CK_OBJECT_CLASS objectClass = 0;
    CK_ATTRIBUTE classAttribute{CKA_CLASS, &objectClass, sizeof objectClass};
    if (p11->C_GetAttributeValue(session, handle, &classAttribute, 1) != CKR_OK) {
      ok = false;
      break;
    }
    if (AddObject(handle, objectClass, budget) == ObjectRead::kOverBudget) break;
  }
  p11->C_FindObjectsFinal(session);
  return ok;
}

namespace {

// Text up to the first zero byte of a value.
std::string TextUpToZero(const std::vector<CK_BYTE>& value) {
  std::string text(reinterpret_cast<const char*>(value.data()), value.size());
  return text.substr(0, text.find('\0'));
}

}  // namespace

SlotRecord::ObjectRead SlotRecord::ReadListedAttributes(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle,
                                                        std::span<const tokra::AttributeRequest> requests,
                                                        std::vector<std::vector<CK_BYTE>>& values,
                                                        std::size_t& budget) {
  // The list holds every object at once: each entry's cost is known from the lengths
  // before anything is read, and the whole list stays within its budget.
  const auto admit = [&](std::span<const CK_ATTRIBUTE> lengths) {
    std::size_t cost = sizeof(ObjectEntry);
    for (std::size_t i = 0; i < lengths.size(); ++i) cost += lengths[i].ulValueLen + requests[i].spare;
    if (cost > budget) return false;
    budget -= cost;
    return true;
  };
  switch (tokra::ReadAttributes(ProcessFunctionList(), session, handle, requests, values, admit)) {
    case tokra::AttributeRead::kRead: return ObjectRead::kAdded;
    case tokra::AttributeRead::kDeclined: return ObjectRead::kOverBudget;
    case tokra::AttributeRead::kUnreadable: break;
  }
  return ObjectRead::kUnreadable;
}

SlotRecord::ObjectRead SlotRecord::ReadObjectLabel(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle,
                                                   ObjectEntry& entry, std::size_t& budget) {
  const tokra::AttributeRequest requests[] = {{CKA_LABEL, 1}};
  std::vector<std::vector<CK_BYTE>> values;
  const ObjectRead read = ReadListedAttributes(session, handle, requests, values, budget);
  if (read == ObjectRead::kAdded) entry.label = TextUpToZero(values[0]);
  return read;
}

SlotRecord::ObjectRead SlotRecord::ReadObjectIdAndLabel(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle,
                                                        ObjectEntry& entry, std::size_t& budget) {
  const tokra::AttributeRequest requests[] = {{CKA_ID, 0}, {CKA_LABEL, 1}};
  std::vector<std::vector<CK_BYTE>> values;
  const ObjectRead read = ReadListedAttributes(session, handle, requests, values, budget);
  if (read != ObjectRead::kAdded) return read;
  entry.id = std::move(values[0]);
  entry.label = TextUpToZero(values[1]);
  return read;
}

SlotRecord::ObjectRead SlotRecord::AddObject(CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS objectClass,
                                             std::size_t& budget) {
  const CK_SESSION_HANDLE session = Session();
  if (ProcessFunctionList() == nullptr || session == 0) return ObjectRead::kUnreadable;
  ObjectEntry entry;
  entry.objectHandle = handle;
  entry.objectClass = objectClass;
  const ObjectRead read = objectClass == CKO_DATA ? ReadObjectLabel(session, handle, entry, budget)
                                                  : ReadObjectIdAndLabel(session, handle, entry, budget);
  if (read != ObjectRead::kAdded) return read;
  std::lock_guard lock(stateMutex_);
  state_.objects.push_back(std::move(entry));
  return read;
}

CK_RV SlotRecord::SetLabel(std::string_view label) {
  std::optional<tokra::LabelField> field = tokra::MakeLabelField(label);
  // Text that does not fit the label field is rejected before the module is called.
  if (!field) return CKR_ARGUMENTS_BAD;
  if (auxFunctions_ == nullptr || auxFunctions_->SetTokenName == nullptr) return CKR_FUNCTION_NOT_SUPPORTED;
  const CK_RV rv = auxFunctions_->SetTokenName(slotId_, 1, nullptr, 0, field->data());
  if (rv != CKR_OK) return rv;
  std::lock_guard lock(stateMutex_);
  // Taken from the very field that was sent, so the cache matches the token without another query.
  state_.label = tokra::TrimmedField(field->data(), field->size());
  return CKR_OK;
}

SlotState SlotRecord::Snapshot() const {
  std::lock_guard lock(stateMutex_);
  return state_;
}

bool SlotRecord::TokenPresent() const {
  std::lock_guard lock(stateMutex_);
  return state_.tokenPresent;
}

// The handle is only a copy; another thread may take and close the session once the lock is
// released.
CK_SESSION_HANDLE SlotRecord::Session() const {
  std::lock_guard lock(sessionMutex_);
  return session_;
}
