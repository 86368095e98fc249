// SPDX-License-Identifier: Apache-2.0
// The exported in-process control functions of p11sim_control.h.
#include "module/command.h"
#include "module/module.h"
#include "p11sim_control.h"

#include <algorithm>
#include <cstring>

// The library is presumably built with hidden symbols as a rule, so each control function carries
// default visibility, and C linkage keeps its name unmangled for lookup by name.
#define P11SIM_EXPORT extern "C" __attribute__((visibility("default")))

using p11sim::Module;

namespace {

// Runs a body on the singleton and turns whatever it throws into CKR_GENERAL_ERROR, because C
// callers cannot handle a C++ exception. Unlike Guarded() it makes no Precheck(), so control calls
// work before C_Initialize and use up no injected faults.
template <typename Body>
CK_RV Shielded(Body&& body) {
  try {
    return body(Module::Instance());
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

}  // namespace

P11SIM_EXPORT CK_RV p11sim_load_scenario(const char* path) {
  // The null test has to come first, since building a std::string from a null pointer is
  // undefined. The conversion itself happens inside the lambda, where an allocation failure is
  // still caught.
  if (!path) return CKR_ARGUMENTS_BAD;
  std::string error;
  return Shielded([&](Module& m) { return m.LoadScenarioFile(path, error); });
}

P11SIM_EXPORT CK_RV p11sim_load_scenario_text(const char* text) {
  if (!text) return CKR_ARGUMENTS_BAD;
  std::string error;
  return Shielded([&](Module& m) { return m.LoadScenarioText(text, error); });
}

P11SIM_EXPORT CK_RV p11sim_save_scenario(const char* path) {
  if (!path) return CKR_ARGUMENTS_BAD;
  std::string error;
  return Shielded([&](Module& m) { return m.SaveScenario(path, error); });
}

P11SIM_EXPORT CK_RV p11sim_insert_token(CK_SLOT_ID slot) {
  return Shielded([&](Module& m) { return m.InsertToken(slot); });
}

P11SIM_EXPORT CK_RV p11sim_remove_token(CK_SLOT_ID slot) {
  return Shielded([&](Module& m) { return m.RemoveToken(slot); });
}

P11SIM_EXPORT CK_RV p11sim_expire_login(CK_SLOT_ID slot) {
  return Shielded([&](Module& m) { return m.ExpireLogin(slot); });
}

P11SIM_EXPORT CK_RV p11sim_fire_event(CK_SLOT_ID slot, uint32_t code) {
  return Shielded([&](Module& m) { return m.FireEvent(slot, code); });
}

P11SIM_EXPORT CK_RV p11sim_fail_function(const char* function, CK_RV rv, unsigned calls) {
  if (!function) return CKR_ARGUMENTS_BAD;
  return Shielded([&](Module& m) { return m.FailFunction(function, rv, calls); });
}

P11SIM_EXPORT CK_RV p11sim_fail_slot_info(CK_SLOT_ID slot, CK_RV rv) {
  return Shielded([&](Module& m) { return m.FailSlotInfo(slot, rv); });
}

P11SIM_EXPORT CK_RV p11sim_fail_token_info(CK_SLOT_ID slot, CK_RV rv) {
  return Shielded([&](Module& m) { return m.FailTokenInfo(slot, rv); });
}

P11SIM_EXPORT CK_RV p11sim_set_seconds_per_minute(unsigned seconds) {
  return Shielded([&](Module& m) { return m.SetSecondsPerMinute(seconds); });
}

P11SIM_EXPORT CK_RV p11sim_advance_clock(unsigned seconds) {
  return Shielded([&](Module& m) { return m.AdvanceClock(seconds); });
}

P11SIM_EXPORT void p11sim_flush_events(void) {
  // Shielded() needs a body with a result, so the lambda returns CKR_OK, which is then dropped.
  Shielded([&](Module& m) {
    m.FlushEvents();
    return CKR_OK;
  });
}

P11SIM_EXPORT CK_RV p11sim_command(const char* line, char* reply, size_t replySize) {
  if (!line) return CKR_ARGUMENTS_BAD;
  std::string text;
  // The text lives outside the lambda, so it can still be copied out when the command fails.
  CK_RV rv = Shielded([&](Module&) { return p11sim::RunCommand(line, text); });
  if (reply && replySize > 0) {
    // One byte is kept for the terminator and a longer reply is cut: with replySize 3 "ok" fits
    // whole, with 2 only "o" arrives. The test for zero above keeps replySize - 1 from wrapping
    // around.
    size_t length = std::min(text.size(), replySize - 1);
    std::memcpy(reply, text.data(), length);
    reply[length] = '\0';
  }
  return rv;
}
