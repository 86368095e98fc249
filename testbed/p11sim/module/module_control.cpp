// SPDX-License-Identifier: Apache-2.0
// Operations of the control interface: scenario loading, tokens coming and
// going, things other applications do, faults and the clock.
#include "module/module.h"

#include "p11sim_control.h"
#include "scenario/scenario_file.h"

#include <sstream>

namespace p11sim {

// Changes the simulated token from outside the application's own calls, as a person at the reader
// or another program would. Most operations take the lock, make sure a scenario is chosen, find
// the slot, change it and then persist the scenario or post an event. Scenario files and texts are
// parsed before the lock is taken, so a bad one leaves the running state as it was. Threads
// waiting for a slot event are woken after a scenario is replaced.
CK_RV Module::LoadScenarioFile(const std::string& path, std::string& error) {
  Scenario scenario;
  if (!p11sim::LoadScenarioFile(path, scenario, error)) return CKR_ARGUMENTS_BAD;
  Lock lock(mutex_);
  ReplaceScenario(std::move(scenario), path);
  slotEvent_.notify_all();
  return CKR_OK;
}

CK_RV Module::LoadScenarioText(std::string_view text, std::string& error) {
  Scenario scenario;
  if (!ParseScenario(text, scenario, error)) return CKR_ARGUMENTS_BAD;
  Lock lock(mutex_);
  ReplaceScenario(std::move(scenario), std::nullopt);
  slotEvent_.notify_all();
  return CKR_OK;
}

CK_RV Module::SaveScenario(const std::string& path, std::string& error) {
  Lock lock = Acquire();
  if (CK_RV rv = EnsureScenario(); rv != CKR_OK) return rv;
  return p11sim::SaveScenarioFile(path, SnapshotScenario(), error) ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV Module::InsertToken(CK_SLOT_ID id) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = EnsureScenario(); rv != CKR_OK) return rv;
  if (CK_RV rv = FindSlot(id, slot); rv != CKR_OK) return rv;
  // Inserting a token that is already there succeeds without raising a slot event.
  if (slot->tokenPresent && slot->token) return CKR_OK;
  // A token that was removed earlier is still stored in the slot and comes back as it was; a blank
  // one is made only for a slot without any.
  if (!slot->token) slot->token = MakeBlankToken(id);
  slot->tokenPresent = true;
  MarkSlotEvent(id);
  Persist();
  return CKR_OK;
}

CK_RV Module::RemoveToken(CK_SLOT_ID id) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = EnsureScenario(); rv != CKR_OK) return rv;
  if (CK_RV rv = FindSlot(id, slot); rv != CKR_OK) return rv;
  if (!slot->tokenPresent) return CKR_OK;
  // Sessions are closed while the slot still counts as having its token; RemoveToken then clears
  // just the presence mark and keeps the token's data for a later insertion.
  CloseSessionsOf(id);
  slot->tokenPresent = false;
  MarkSlotEvent(id);
  Persist();
  return CKR_OK;
}

CK_RV Module::ExpireLogin(CK_SLOT_ID id) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindSlot(id, slot); rv != CKR_OK) return rv;
  SlotRuntime& runtime = Runtime(id);
  if (runtime.login == LoginKind::kNone) return CKR_USER_NOT_LOGGED_IN;
  EndLogin(id);
  // Set after EndLogin so that the next CheckLoginTimeout can report this expiry, in addition to
  // the event posted to the callbacks.
  runtime.expiryPending = true;
  events_.Post(id, P11SIM_EVENT_LOGIN_EXPIRED);
  return CKR_OK;
}

CK_RV Module::FireEvent(CK_SLOT_ID id, uint32_t code) {
  events_.Post(id, code);
  return CKR_OK;
}

CK_RV Module::LogoutFromOutside(CK_SLOT_ID id) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = FindSlot(id, slot); rv != CKR_OK) return rv;
  // Read before EndLogin, because the kind of login picks the event to post.
  LoginKind login = Runtime(id).login;
  if (login == LoginKind::kNone) return CKR_USER_NOT_LOGGED_IN;
  EndLogin(id);
  events_.Post(id, login == LoginKind::kSo ? P11SIM_EVENT_SO_LOGGED_OUT : P11SIM_EVENT_USER_LOGGED_OUT);
  return CKR_OK;
}

CK_RV Module::LabelFromOutside(CK_SLOT_ID id, std::string_view text) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = EnsureScenario(); rv != CKR_OK) return rv;
  if (CK_RV rv = FindPresentToken(id, slot); rv != CKR_OK) return rv;
  // Longer text is refused, not cut; the limit is the size of the token's label field.
  if (text.size() > slot->token->label.size()) return CKR_ARGUMENTS_BAD;
  slot->token->label = MakeLabel(text);
  Persist();
  events_.Post(id, P11SIM_EVENT_LABEL_CHANGED);
  return CKR_OK;
}

CK_RV Module::InitFromOutside(CK_SLOT_ID id, std::string_view text) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV rv = EnsureScenario(); rv != CKR_OK) return rv;
  if (CK_RV rv = FindPresentToken(id, slot); rv != CKR_OK) return rv;
  TokenState& token = *slot->token;
  if (text.size() > token.label.size()) return CKR_ARGUMENTS_BAD;
  // The check comes before anything is closed or destroyed, so a refused initialisation changes
  // nothing.
  if (token.soPin.hash.empty()) return CKR_PIN_INCORRECT;  // another application needs the SO PIN too
  CloseSessionsOf(id);  // the other application's initialisation needs the token to itself
  DestroyObjectsOf(id);
  token.label = MakeLabel(text);
  // An empty hash leaves the token without a user PIN, and the try counter goes back to its
  // maximum. The SO PIN is kept.
  token.userPin.hash.clear();
  token.userPin.triesLeft = token.userPin.maxTries;
  token.initialized = true;
  Persist();
  events_.Post(id, P11SIM_EVENT_TOKEN_INITIALIZED);
  return CKR_OK;
}

CK_RV Module::FailFunction(std::string_view function, CK_RV rv, uint32_t calls) {
  if (function.empty()) return CKR_ARGUMENTS_BAD;
  Lock lock = Acquire();
  if (CK_RV loaded = EnsureScenario(); loaded != CKR_OK) return loaded;
  // Zero calls withdraws a fault set earlier; any other count replaces the entry, including what
  // was left of its old count.
  if (calls == 0) {
    scenario_.faults.erase(std::string(function));
  } else {
    scenario_.faults[std::string(function)] = FunctionFault{rv, calls};
  }
  Persist();
  return CKR_OK;
}

CK_RV Module::FailSlotInfo(CK_SLOT_ID id, CK_RV rv) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV loaded = EnsureScenario(); loaded != CKR_OK) return loaded;
  if (CK_RV found = FindSlot(id, slot); found != CKR_OK) return found;
  slot->slotInfoFault = rv;
  Persist();
  return CKR_OK;
}

CK_RV Module::FailTokenInfo(CK_SLOT_ID id, CK_RV rv) {
  Lock lock = Acquire();
  SlotState* slot = nullptr;
  if (CK_RV loaded = EnsureScenario(); loaded != CKR_OK) return loaded;
  if (CK_RV found = FindSlot(id, slot); found != CKR_OK) return found;
  slot->tokenInfoFault = rv;
  Persist();
  return CKR_OK;
}

CK_RV Module::SetSecondsPerMinute(uint32_t seconds) {
  // Sets how many seconds a login timeout minute lasts. Zero is refused, and 3600 is the largest
  // value accepted.
  if (seconds == 0 || seconds > 3600) return CKR_ARGUMENTS_BAD;
  Lock lock = Acquire();
  if (CK_RV rv = EnsureScenario(); rv != CKR_OK) return rv;
  scenario_.secondsPerMinute = seconds;
  Persist();
  return CKR_OK;
}

CK_RV Module::AdvanceClock(uint32_t seconds) {
  // Takes the plain lock, since Acquire would check expiries at the old time. The offset adds up
  // over calls: 30 and then 60 put the clock 90 seconds ahead.
  Lock lock(mutex_);
  clockOffset_ += seconds;
  CheckExpiries();
  return CKR_OK;
}

// Takes no module lock: the callbacks being waited for may call the module and need it.
void Module::FlushEvents() { events_.Flush(); }

std::string Module::StateText() {
  Lock lock = Acquire();
  EnsureScenario();
  std::ostringstream out;
  for (const SlotState& slot : scenario_.slots) {
    out << "slot " << slot.id << ": ";
    if (!slot.tokenPresent || !slot.token) {
      out << "no token";
    } else {
      // Indexed by the value of LoginKind, so the order must match that enum: 0 none, 1 user, 2
      // so.
      static const char* const kLogins[] = {"none", "user", "so"};
      out << "token '" << LabelText(slot.token->label) << "'" << (slot.token->initialized ? "" : " (not initialised)")
          << ", login " << kLogins[static_cast<int>(Runtime(slot.id).login)] << ", sessions "
          << SessionCount(slot.id, false);
    }
    out << ", login timeout " << unsigned{slot.loginTimeoutMinutes} << " min\n";
  }
  return out.str();
}

}  // namespace p11sim
