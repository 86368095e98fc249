// SPDX-License-Identifier: Apache-2.0
// In-process control of the stand-in PKCS#11 module libtkrvx_p11.so.
//
// Tests that load the module (directly linked, or dlopen()ed by bare name while
// the module's directory is on LD_LIBRARY_PATH) drive it through these
// functions. They are exported by every build of the module. A test that
// dlopen()s the module can look them up with dlsym(); a test that links the
// CMake target `tkrvx_p11` calls them directly, and the module it later
// dlopen()s by name is the same instance (the SONAME is libtkrvx_p11.so).
//
// CMake targets (testbed/p11sim):
//   tkrvx_p11            the module;           $<TARGET_FILE_DIR:tkrvx_p11>/libtkrvx_p11.so
//   tkrvx_p11_noaux      without E_GetAuxFunctionList, in its own directory
//   tkrvx_p11_initfail   C_Initialize always fails (CKR_DEVICE_ERROR), own directory
//   p11sim               the command-line tool (executable named p11sim)
// Each variant is a file named libtkrvx_p11.so in a directory of its own:
// point LD_LIBRARY_PATH at $<TARGET_FILE_DIR:target> to choose it.
//
// Environment of the module (read by C_Initialize):
//   P11SIM_SCENARIO  path of the scenario file. The module loads it and writes
//                    every lasting change back to it (tokens inserted/removed,
//                    labels, PINs and retry counters, objects, login timeouts,
//                    faults). Unset: a built-in scenario in memory, never saved
//                    (slot 0 holds a blank, uninitialised token; slot 1 is empty).
//   P11SIM_CONTROL   path of the control socket (UNIX stream socket, owner
//                    only). Default: the scenario path with ".ctl" appended.
//                    "off" disables the channel. Without a scenario file there
//                    is no channel unless this variable names one.
//
// The control channel takes one command line per connection and answers one
// line, "ok" or "error <text>"; commands are the same as for p11sim_command().
// Only processes of the same user may connect. `p11sim send <scenario> <command>`
// uses it and, when no process has the module loaded, applies lasting commands
// to the scenario file itself.
//
// Every function returns CKR_OK (0) on success or a CK_RV describing the
// failure (CKR_SLOT_ID_INVALID, CKR_TOKEN_NOT_PRESENT, CKR_ARGUMENTS_BAD, ...).
#pragma once

#include <p11-kit/pkcs11.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define P11SIM_ENV_SCENARIO "P11SIM_SCENARIO"
#define P11SIM_ENV_CONTROL "P11SIM_CONTROL"

// Event codes the module passes to callbacks registered with SetEventCallback.
// Callbacks run on a thread of the module, never inside a call of the
// application, so a callback may call back into the module.
// Events whose handling ends the login (2, 3, 12, 4108) are sent only for
// things the calling application did not do itself: control commands and the
// expiry of an idle login. Code 11 is sent for every label change.
enum p11sim_event_code {
  P11SIM_EVENT_USER_LOGGED_OUT = 2,       // the user's login was ended from outside
  P11SIM_EVENT_SO_LOGGED_OUT = 3,         // the SO's login was ended from outside
  P11SIM_EVENT_LABEL_CHANGED = 11,        // the token label changed
  P11SIM_EVENT_LOGIN_EXPIRED = 12,        // an idle login reached the slot's timeout
  P11SIM_EVENT_TOKEN_INITIALIZED = 4108,  // the token was initialised from outside
};

// Replaces the whole state (slots, tokens, objects, faults, time scale) with the
// scenario file at `path`; later changes are written back to it. Open
// sessions and logins end (their handles become invalid); registered
// callbacks stay. Works before and after C_Initialize.
CK_RV p11sim_load_scenario(const char* path);

// Same, from scenario text held in memory; changes are not saved anywhere.
CK_RV p11sim_load_scenario_text(const char* text);

// Writes the current state as scenario text to `path`.
CK_RV p11sim_save_scenario(const char* path);

// Puts the slot's token in (a blank, uninitialised token if the slot never had
// one) or takes it out. Either wakes C_WaitForSlotEvent for that slot.
// Removal ends the token's sessions and login.
CK_RV p11sim_insert_token(CK_SLOT_ID slot);
CK_RV p11sim_remove_token(CK_SLOT_ID slot);

// Ends the slot's login as the idle timeout would: CheckLoginTimeout(slot)
// then returns 0 once, and callbacks get P11SIM_EVENT_LOGIN_EXPIRED.
// CKR_USER_NOT_LOGGED_IN if nobody is logged in.
CK_RV p11sim_expire_login(CK_SLOT_ID slot);

// Calls the registered callbacks with (slot, code). The slot need not exist.
CK_RV p11sim_fire_event(CK_SLOT_ID slot, uint32_t code);

// The next `calls` calls of the named standard function ("C_Login",
// "C_GetTokenInfo", ...) return `rv` without doing anything. calls == 0 clears.
CK_RV p11sim_fail_function(const char* function, CK_RV rv, unsigned calls);

// C_GetSlotInfo / C_GetTokenInfo for `slot` return `rv` until cleared with 0.
CK_RV p11sim_fail_slot_info(CK_SLOT_ID slot, CK_RV rv);
CK_RV p11sim_fail_token_info(CK_SLOT_ID slot, CK_RV rv);

// How many seconds one minute of login timeout lasts (default 60; 1 makes the
// timeout minutes seconds). 0 is refused.
CK_RV p11sim_set_seconds_per_minute(unsigned seconds);

// Moves the module's clock forward: idle logins expire as if that much time
// had passed. Lets tests reach a timeout without sleeping.
CK_RV p11sim_advance_clock(unsigned seconds);

// Returns once every event queued so far has been delivered to the callbacks.
void p11sim_flush_events(void);

// Runs one control command, as sent over the control channel:
//   insert SLOT | remove SLOT | expire SLOT | event SLOT CODE
//   logout SLOT                 end any login from outside (event 2 or 3)
//   label SLOT TEXT             set the label from outside (event 11)
//   init SLOT TEXT              initialise from outside: objects and user PIN
//                               erased, label TEXT, SO PIN kept (event 4108)
//   fail FUNCTION RV CALLS | fail-slot-info SLOT RV | fail-token-info SLOT RV
//   time-scale SECONDS | advance SECONDS | state
// Numbers are decimal or 0x-hexadecimal. The answer ("ok", the state listing,
// or an error text) is copied, zero-terminated and truncated, to `reply` when
// `reply` is not NULL.
CK_RV p11sim_command(const char* line, char* reply, size_t replySize);

#ifdef __cplusplus
}  // extern "C"
#endif
