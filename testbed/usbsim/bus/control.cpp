// SPDX-License-Identifier: Apache-2.0
// The C control interface of usbsim_control.h.
#include <cstring>
#include <string>

#include "bus/bus_registry.h"
#include "bus/trace.h"
#include "card/token_admin.h"

#pragma GCC visibility push(default)
#include "usbsim_control.h"
#pragma GCC visibility pop

namespace {

// Each thread has its own text, so a failure in one thread doesn't overwrite the message another
// is about to read. Successful calls leave the old text in place; only the return code tells
// whether a call failed.
thread_local std::string lastError;

int failed(std::string what) {
    lastError = std::move(what);
    return -1;
}

int result(bool ok, const usbsim::TokenAdmin& admin) { return ok ? 0 : failed(admin.error()); }

bool present(const char* s) { return s && *s; }

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

// The pointer refers to the thread's own string and holds until the next failure in that thread.
const char* usbsim_last_error(void) { return lastError.c_str(); }

int usbsim_state_create(const char* state_path, enum usbsim_layout layout, const struct usbsim_personalisation* opts) {
    if (!present(state_path)) return failed("no state file given");
    if (layout != USBSIM_BLANK && layout != USBSIM_PERSONALISED) return failed("unknown layout");
    usbsim::Personalisation p;
    if (opts) {
        if (present(opts->user_pin)) p.userPin = opts->user_pin;
        if (present(opts->so_pin)) p.soPin = opts->so_pin;
        if (opts->user_tries) p.userTries = opts->user_tries;
        if (opts->so_tries) p.soTries = opts->so_tries;
        if (opts->public_size) p.publicSize = opts->public_size;
        if (opts->private_size) p.privateSize = opts->private_size;
        if (opts->label) p.label = opts->label;
        if (opts->serial) p.serial.assign(opts->serial, opts->serial + 8);
        if (opts->oem_id) p.oemId.assign(opts->oem_id, opts->oem_id + 4);
    }
    usbsim::TokenAdmin admin(state_path);
    return result(admin.create(layout == USBSIM_BLANK ? usbsim::Layout::kBlank : usbsim::Layout::kPersonalised, p),
                  admin);
}

int usbsim_set_setting(const char* state_path, const char* name, long value) {
    if (!present(state_path) || !name) return failed("missing argument");
    usbsim::TokenAdmin admin(state_path);
    return result(admin.setSetting(name, value), admin);
}

int usbsim_get_setting(const char* state_path, const char* name, long* value) {
    if (!present(state_path) || !name || !value) return failed("missing argument");
    usbsim::TokenAdmin admin(state_path);
    return result(admin.getSetting(name, value), admin);
}

int usbsim_attach_token(const char* bus_dir, const char* device_file, const char* state_path) {
    if (!bus_dir || !device_file || !state_path) return failed("missing argument");
    // The first read of the environment may load a bus file and replace the whole list, so it has
    // to happen before the entry is added, or the entry would be lost.
    usbsim::BusRegistry::instance().initFromEnvironment();
    usbsim::Attachment a;
    a.bus = bus_dir;
    a.device = device_file;
    a.isToken = true;
    a.statePath = state_path;
    std::string error;
    return usbsim::BusRegistry::instance().attach(a, &error) ? 0 : failed(error);
}

int usbsim_attach_device(const char* bus_dir, const char* device_file, uint16_t vendor_id, uint16_t product_id) {
    if (!bus_dir || !device_file) return failed("missing argument");
    usbsim::BusRegistry::instance().initFromEnvironment();
    usbsim::Attachment a;
    a.bus = bus_dir;
    a.device = device_file;
    a.vendorId = vendor_id;
    a.productId = product_id;
    std::string error;
    return usbsim::BusRegistry::instance().attach(a, &error) ? 0 : failed(error);
}

// Takes the entry out of this process's registry and leaves the token's state file alone.
int usbsim_detach(const char* bus_dir, const char* device_file) {
    if (!bus_dir || !device_file) return failed("missing argument");
    usbsim::BusRegistry::instance().initFromEnvironment();
    return usbsim::BusRegistry::instance().detach(bus_dir, device_file) ? 0 : failed("nothing attached there");
}

void usbsim_clear_buses(void) { usbsim::BusRegistry::instance().clear(); }

// Replaces the current layout instead of adding to it, and leaves it unchanged when the file has
// an error.
int usbsim_load_bus_file(const char* path) {
    if (!present(path)) return failed("no bus file given");
    usbsim::BusRegistry::instance().initFromEnvironment();
    std::string error;
    return usbsim::BusRegistry::instance().loadFile(path, &error) ? 0 : failed(error);
}

// Marks the token as absent through its state file. The registry entry stays, so
// usbsim_insert_token can bring the token back at the same place.
int usbsim_remove_token(const char* state_path) {
    if (!present(state_path)) return failed("no state file given");
    usbsim::TokenAdmin admin(state_path);
    return result(admin.setPresent(false), admin);
}

int usbsim_insert_token(const char* state_path) {
    if (!present(state_path)) return failed("no state file given");
    usbsim::TokenAdmin admin(state_path);
    return result(admin.setPresent(true), admin);
}

int usbsim_set_trace_file(const char* path) {
    // Comes first so that USBSIM_TRACE, if set, can't override the path given here at a later
    // first read.
    usbsim::BusRegistry::instance().initFromEnvironment();
    usbsim::Trace::instance().setPath(path ? path : "");
    return 0;
}

// On entry *resp_len is the capacity of resp, on return the length of the response.
int usbsim_card_transmit(const char* state_path, const uint8_t* apdu, size_t apdu_len, uint8_t* resp,
                         size_t* resp_len) {
    if (!present(state_path) || !apdu || !resp || !resp_len) return failed("missing argument");
    usbsim::TokenAdmin admin(state_path);
    usbsim::Bytes out;
    if (!admin.transmit(usbsim::Bytes(apdu, apdu + apdu_len), &out)) return failed(admin.error());
    if (out.size() > *resp_len) {
        *resp_len = out.size();
        // The caller learns the size needed, but the card has already processed the APDU, so a
        // second call would send the command again.
        return failed("response buffer too small");
    }
    std::memcpy(resp, out.data(), out.size());
    *resp_len = out.size();
    return 0;
}

int usbsim_pin_counter(const char* state_path, unsigned ref, uint8_t* counter) {
    if (!present(state_path) || !counter) return failed("missing argument");
    usbsim::TokenAdmin admin(state_path);
    return result(admin.pinCounter(ref, counter), admin);
}

// Passing null for data asks for the size: *len is set, yet the call returns -1 with "buffer too
// small", even for an empty file. When the file can't be read, *len keeps its value.
int usbsim_read_file(const char* state_path, uint16_t fid, uint8_t* data, size_t* len) {
    if (!present(state_path) || !len) return failed("missing argument");
    usbsim::TokenAdmin admin(state_path);
    usbsim::Bytes content;
    if (!admin.readFile(fid, &content)) return failed(admin.error());
    // The capacity must be saved before *len is overwritten with the content size.
    size_t capacity = *len;
    *len = content.size();
    if (!data || content.size() > capacity) return failed("buffer too small");
    std::memcpy(data, content.data(), content.size());
    return 0;
}

}  // extern "C"
#pragma GCC visibility pop
