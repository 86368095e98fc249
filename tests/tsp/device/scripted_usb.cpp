// SPDX-License-Identifier: Apache-2.0
#include "scripted_usb.h"

#include <usb.h>

#include <algorithm>
#include <cstring>

#include "tkr9k_build_config.h"

namespace {

constexpr size_t kAtrLength = 17;

struct Script {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  scripted_usb::Atr atr = scripted_usb::Atr::kFramed;
  bool atrRequested = false;
  bool atrAnswered = false;
} g_script;

struct usb_device g_device;
struct usb_bus g_bus;
int g_handleToken;

// Reply frame: four header bytes, the declared payload length (big-endian),
// the payload bytes sent.
int WriteFrame(char* out, int capacity, const uint8_t* payload, size_t length, size_t declared) {
  const size_t total = 6 + length;
  if (capacity < 0 || total > static_cast<size_t>(capacity)) return -1;
  out[0] = 'R';
  out[1] = '6';
  out[2] = 0;
  out[3] = 0;
  out[4] = static_cast<char>(declared >> 8);
  out[5] = static_cast<char>(declared);
  if (length != 0) std::memcpy(out + 6, payload, length);
  return static_cast<int>(total);
}

int WriteFrame(char* out, int capacity, const uint8_t* payload, size_t length) {
  return WriteFrame(out, capacity, payload, length, length);
}

size_t Take(size_t wanted) { return std::min(wanted, g_script.size - g_script.pos); }

// A 16-bit big-endian field of the script (missing bytes count as 0).
size_t Take16() {
  size_t value = 0;
  for (int i = 0; i < 2; ++i) value = value << 8 | (g_script.pos < g_script.size ? g_script.data[g_script.pos++] : 0);
  return value;
}

// Answer-to-reset reply: two leading bytes, the 17 bytes (3B 0F and fifteen
// from the script, so the version byte varies), three trailing bytes.
int AtrReply(char* out, int capacity) {
  uint8_t payload[2 + kAtrLength + 3] = {0x00, 0x00, 0x3B, 0x0F};
  const size_t take = Take(kAtrLength - 2);
  std::memcpy(payload + 4, g_script.data + g_script.pos, take);
  g_script.pos += take;
  return WriteFrame(out, capacity, payload, sizeof payload);
}

// One reply record (see scripted_usb.h). No input left: the transfer fails.
int RecordReply(char* out, int capacity) {
  if (g_script.pos >= g_script.size) return -1;
  size_t length = g_script.data[g_script.pos++];
  const bool longRecord = length == scripted_usb::kLongRecord;
  const size_t declared = longRecord ? Take16() : 0;
  if (longRecord) length = Take16();
  length = Take(length);
  // A short record cut by the end of the script keeps an honest header.
  const int result = WriteFrame(out, capacity, g_script.data + g_script.pos, length, longRecord ? declared : length);
  g_script.pos += length;
  return result;
}

}  // namespace

namespace scripted_usb {

void Reset(const uint8_t* data, size_t size, Atr atr) {
  g_script = Script{data, size, 0, atr, false, false};
  g_device = {};
  g_bus = {};
  std::strcpy(g_bus.dirname, "001");
  std::strcpy(g_device.filename, "001");
  g_device.bus = &g_bus;
  g_device.descriptor.idVendor = tkr9k_config::kUsbVendorId;
  g_device.descriptor.idProduct = tkr9k_config::kUsbProductId;
  g_bus.devices = &g_device;
}

}  // namespace scripted_usb

// Declared by usb.h outside its extern "C" block.
struct usb_bus* usb_busses = nullptr;

extern "C" {

void usb_init(void) {}
int usb_find_busses(void) {
  usb_busses = &g_bus;
  return 1;
}
int usb_find_devices(void) { return 1; }
struct usb_bus* usb_get_busses(void) {
  return usb_busses;
}
usb_dev_handle* usb_open(struct usb_device*) { return reinterpret_cast<usb_dev_handle*>(&g_handleToken); }
int usb_close(usb_dev_handle*) { return 0; }
int usb_claim_interface(usb_dev_handle*, int) { return 0; }
int usb_release_interface(usb_dev_handle*, int) { return 0; }
char* usb_strerror(void) { return const_cast<char*>("scripted transfer"); }

int usb_bulk_write(usb_dev_handle*, int, const char* bytes, int size, int) {
  if (size >= 4 && bytes[3] == 0x01) g_script.atrRequested = true;
  return size;
}

int usb_bulk_read(usb_dev_handle*, int, char* bytes, int size, int) {
  if (g_script.atrRequested && !g_script.atrAnswered) {
    g_script.atrAnswered = true;
    return g_script.atr == scripted_usb::Atr::kFramed ? AtrReply(bytes, size) : RecordReply(bytes, size);
  }
  return RecordReply(bytes, size);
}

}  // extern "C"
