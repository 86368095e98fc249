// SPDX-License-Identifier: Apache-2.0
// Shared bookkeeping of the module: scenario replacement and saving, the
// clock and idle logins, sessions and objects of a slot, PIN counters.
#include "module/module.h"

#include "p11sim_control.h"
#include "scenario/pin_hash.h"
#include "scenario/scenario_file.h"

#include <chrono>

namespace p11sim {

// Drops all sessions, logins and live objects and starts from the given scenario. Object handles
// go on counting, so an old handle does not name a new object.
void Module::ReplaceScenario(Scenario scenario, std::optional<std::string> path) {
  sessions_.clear();
  objects_.clear();
  runtime_.clear();
  for (SlotState& slot : scenario.slots) {
    if (!slot.token) continue;
    for (StoredObject& object : slot.token->objects) {
      // Token objects move into objects_, the one place where they live while the module runs.
      objects_[nextObject_++] = LiveObject{slot.id, 0, std::move(object)};
    }
    // The moved-from entries must go, or SnapshotScenario would save them next to the live
    // objects.
    slot.token->objects.clear();
  }
  scenario_ = std::move(scenario);
  scenarioPath_ = std::move(path);
  scenarioChosen_ = true;
}

// Puts the live token objects back into a copy of the scenario for saving. Session objects are
// left out.
Scenario Module::SnapshotScenario() {
  Scenario saved = scenario_;
  for (const auto& [handle, object] : objects_) {
    SlotState* slot = saved.FindSlot(object.slot);
    if (object.owner == 0 && slot && slot->token) slot->token->objects.push_back(object.data);
  }
  return saved;
}

// Writes the whole scenario, so callers finish their change first. Without a path, changes stay in
// memory.
void Module::Persist() {
  if (!scenarioPath_) return;
  std::string error;
  SaveScenarioFile(*scenarioPath_, SnapshotScenario(), error);  // a demo goes on even if the disk refuses
}

// Seconds on the steady clock, which changes to the system time do not disturb. They are fit for
// measuring differences, not for showing a date.
int64_t Module::Now() const {
  auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(sinceStart).count() + clockOffset_;
}

// Ends logins that have been idle too long, leaving sessions open. Each expiry leaves a mark for
// CheckLoginTimeout and posts an event.
void Module::CheckExpiries() {
  int64_t now = Now();
  for (const SlotState& slot : scenario_.slots) {
    SlotRuntime& runtime = Runtime(slot.id);
    if (runtime.login == LoginKind::kNone || slot.loginTimeoutMinutes == 0) continue;
    // With a timeout of 5 and 60 seconds per minute the limit is 300: a login idle for 299 seconds
    // stays, and at 300 it ends.
    int64_t limit = int64_t{slot.loginTimeoutMinutes} * scenario_.secondsPerMinute;
    if (now - runtime.lastActivity < limit) continue;
    EndLogin(slot.id);
    runtime.expiryPending = true;
    events_.Post(slot.id, P11SIM_EVENT_LOGIN_EXPIRED);
  }
}

CK_RV Module::FindSlot(CK_SLOT_ID id, SlotState*& slot) {
  slot = scenario_.FindSlot(id);
  return slot ? CKR_OK : CKR_SLOT_ID_INVALID;
}

CK_RV Module::FindPresentToken(CK_SLOT_ID id, SlotState*& slot) {
  if (CK_RV rv = FindSlot(id, slot); rv != CKR_OK) return rv;
  return slot->tokenPresent && slot->token ? CKR_OK : CKR_TOKEN_NOT_PRESENT;
}

// Entry check for calls made with a session handle. It restarts the slot's idle time as a side
// effect, even if the calling method fails afterwards.
CK_RV Module::UseSession(CK_SESSION_HANDLE handle, Session*& session, SlotState*& slot) {
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return CKR_SESSION_HANDLE_INVALID;
  session = &it->second;
  // Removing a token closes its sessions, so a session always has its token.
  if (FindPresentToken(session->slot, slot) != CKR_OK) return CKR_DEVICE_REMOVED;
  Runtime(session->slot).lastActivity = Now();
  return CKR_OK;
}

CK_STATE Module::SessionState(const Session& session) {
  switch (Runtime(session.slot).login) {
    case LoginKind::kUser: return session.readWrite ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    // Needs no read-only case, since Login and OpenSession keep read-only sessions and an SO login
    // apart.
    case LoginKind::kSo: return CKS_RW_SO_FUNCTIONS;
    case LoginKind::kNone: break;
  }
  return session.readWrite ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
}

void Module::EndLogin(CK_SLOT_ID slot) { Runtime(slot).login = LoginKind::kNone; }

void Module::CloseSessionNow(CK_SESSION_HANDLE handle) {
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return;
  // Copied because erasing the entry destroys the session it comes from.
  CK_SLOT_ID slot = it->second.slot;
  sessions_.erase(it);
  std::erase_if(objects_, [handle](const auto& entry) { return entry.second.owner == handle; });
  if (SessionCount(slot, false) == 0) EndLogin(slot);  // the login ends with the last session
}

void Module::CloseSessionsOf(CK_SLOT_ID slot) {
  // Handles are gathered first, because CloseSessionNow erases from sessions_ and would break a
  // loop running over it.
  std::vector<CK_SESSION_HANDLE> handles;
  for (const auto& [handle, session] : sessions_) {
    if (session.slot == slot) handles.push_back(handle);
  }
  for (CK_SESSION_HANDLE handle : handles) CloseSessionNow(handle);
  // Covers a slot that had no session to close.
  EndLogin(slot);
}

void Module::DestroyObjectsOf(CK_SLOT_ID slot) {
  std::erase_if(objects_, [slot](const auto& entry) { return entry.second.slot == slot; });
}

void Module::MarkSlotEvent(CK_SLOT_ID slot) {
  Runtime(slot).eventPending = true;
  // Wakes all waiters; the first to get the lock takes the event and the others wait on.
  slotEvent_.notify_all();
}

// Compares a PIN and keeps its try counter. Just a PIN of valid length that does not match costs a
// try; the errors before the comparison leave the counter alone.
CK_RV Module::CheckPin(PinState& pin, const TokenState& token, CK_UTF8CHAR_PTR value, CK_ULONG length) {
  if (!value && length > 0) return CKR_ARGUMENTS_BAD;
  if (pin.triesLeft == 0) return CKR_PIN_LOCKED;
  if (length < token.minPinLen || length > token.maxPinLen) return CKR_PIN_LEN_RANGE;
  if (PinMatches(pin.hash, value, length)) {
    // Saves only if earlier failures are being wiped out, so an ordinary login writes no file.
    if (pin.triesLeft != pin.maxTries) {
      pin.triesLeft = pin.maxTries;
      Persist();
    }
    return CKR_OK;
  }
  --pin.triesLeft;
  // Saved at once, so that reloading the scenario file does not give the try back.
  Persist();
  return CKR_PIN_INCORRECT;
}

// Sets a PIN and refills its tries, but leaves saving to the caller, which may have more to
// change.
CK_RV Module::StorePin(PinState& pin, const TokenState& token, CK_UTF8CHAR_PTR value, CK_ULONG length,
                       uint32_t defaultTries) {
  if (!value) return CKR_ARGUMENTS_BAD;
  if (length < token.minPinLen || length > token.maxPinLen) return CKR_PIN_LEN_RANGE;
  // Hashed into a local first, so a failure leaves the old PIN in force.
  std::string hash = HashPin(value, length);
  if (hash.empty()) return CKR_GENERAL_ERROR;
  pin.hash = std::move(hash);
  if (pin.maxTries == 0) pin.maxTries = defaultTries;
  pin.triesLeft = pin.maxTries;
  return CKR_OK;
}

CK_FLAGS Module::TokenFlags(const SlotState& slot) {
  const TokenState& token = *slot.token;
  CK_FLAGS flags = CKF_LOGIN_REQUIRED | CKF_CLOCK_ON_TOKEN;
  if (token.initialized) flags |= CKF_TOKEN_INITIALIZED;
  if (token.writeProtected) flags |= CKF_WRITE_PROTECTED;
  if (!token.userPin.hash.empty()) flags |= CKF_USER_PIN_INITIALIZED;
  // For a limit of 3: three tries left give no flag, two give low, one gives low and final, and
  // none gives locked alone.
  auto counterFlags = [](const PinState& pin, CK_FLAGS low, CK_FLAGS final, CK_FLAGS locked) -> CK_FLAGS {
    if (pin.maxTries == 0) return 0;
    if (pin.triesLeft == 0) return locked;
    CK_FLAGS flags = pin.triesLeft < pin.maxTries ? low : 0;
    return pin.triesLeft == 1 ? flags | final : flags;
  };
  flags |= counterFlags(token.userPin, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED);
  flags |= counterFlags(token.soPin, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED);
  return flags;
}

// Adds up the token objects of one pool, public or private. The sum runs in 64 bits and is capped
// at the 32-bit maximum instead of wrapping.
uint32_t Module::UsedMemory(CK_SLOT_ID slot, bool privateMemory) {
  uint64_t used = 0;
  for (const auto& [handle, object] : objects_) {
    if (object.slot == slot && object.owner == 0 && IsPrivateObject(object.data) == privateMemory) {
      used += ObjectSize(object.data);
    }
  }
  return static_cast<uint32_t>(std::min<uint64_t>(used, UINT32_MAX));
}

// Session objects are visible to the other sessions of the slot too. Private objects need the user
// login, so the SO does not see them.
bool Module::Visible(const LiveObject& object, const Session& session) {
  return object.slot == session.slot &&
         (!IsPrivateObject(object.data) || Runtime(session.slot).login == LoginKind::kUser);
}

Module::LiveObject* Module::FindObject(CK_OBJECT_HANDLE handle, const Session& session) {
  auto it = objects_.find(handle);
  return it != objects_.end() && Visible(it->second, session) ? &it->second : nullptr;
}

CK_ULONG Module::SessionCount(CK_SLOT_ID slot, bool readWriteOnly) {
  CK_ULONG count = 0;
  for (const auto& [handle, session] : sessions_) {
    if (session.slot == slot && (!readWriteOnly || session.readWrite)) ++count;
  }
  return count;
}

}  // namespace p11sim
