// SPDX-License-Identifier: Apache-2.0
// libusb 0.1 as the virtual buses present it. Every transfer to a token goes
// to its state file (bus/token_link); unrelated devices enumerate but refuse
// transfers.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include "bus/bus_registry.h"
#include "bus/token_link.h"
#include "bus/trace.h"
#include "tkr9k_build_config.h"

#pragma GCC visibility push(default)
#include <usb.h>
#pragma GCC visibility pop

using usbsim::Attachment;
using usbsim::Bytes;

struct usb_dev_handle {
    Attachment attachment;
    long insertion = 0;        // tokens: the plug-in the handle belongs to
    struct usb_device device;  // a copy: scans may free the listed one
    std::string owner;         // claim identity: "<pid>:<handle number>"
    bool claimed = false;      // holds interface 0 (no other handle can take it from this one)
    Bytes reply;
    bool hasReply = false;
    long replyCardMs = 0;    // card time the pending reply takes
    bool replyHeld = false;  // the pending reply waits for the scenario to let it go
    int writeTimeout = 0;
    std::mutex mutex;
};

namespace {

// Bit 7 of a USB endpoint address gives the direction: 0x02 is endpoint 2 towards the device, 0x81
// is endpoint 1 towards the host.
constexpr int kEndpointOut = 0x02;
constexpr int kEndpointIn = 0x81;
// Bus lists handed out stay valid for this many later scans.
constexpr size_t kKeptScans = 8;

// Callers see only the address of the device member; findListed uses it to get back to the
// attachment.
struct ListedDevice {
    struct usb_device device;
    Attachment attachment;
};

// The lists handed to callers link these objects through raw pointers, so each is allocated on its
// own: its address stays the same while the vectors grow and when the scan moves into the deque.
struct Scan {
    std::vector<std::unique_ptr<struct usb_bus>> buses;
    std::vector<std::unique_ptr<ListedDevice>> devices;
};

// Guards scans, openHandles and handlesOpened. It is separate from the mutex in each handle, so a
// long transfer on one handle doesn't block scans or other handles.
std::mutex apiMutex;
std::deque<std::unique_ptr<Scan>> scans;
std::set<usb_dev_handle*> openHandles;
long handlesOpened = 0;
thread_local char errorText[256] = "no error";

// Takes a negative errno value, as libusb 0.1 returns it, and sets errno to the positive one:
// -ENODEV is returned while errno becomes ENODEV.
int failWith(int code, const char* what) {
    std::snprintf(errorText, sizeof errorText, "usbsim: %s", what);
    errno = -code;
    return code;
}

void copyName(char* dst, const std::string& src) { std::snprintf(dst, LIBUSB_PATH_MAX + 1, "%s", src.c_str()); }

// Turns a copy of the registry's list into linked libusb structures. A bus is created when its
// first listed device turns up, so a bus whose only token is unplugged doesn't appear at all.
std::unique_ptr<Scan> buildScan() {
    auto scan = std::make_unique<Scan>();
    for (const auto& a : usbsim::BusRegistry::instance().snapshot()) {
        // A token whose state file reports no current insertion stays in the registry but is left
        // out of the scan, as if the socket were empty.
        if (a.isToken && !usbsim::currentInsertion(a.statePath)) continue;
        struct usb_bus* bus = nullptr;
        for (auto& b : scan->buses) {
            if (a.bus == b->dirname) bus = b.get();
        }
        if (!bus) {
            scan->buses.push_back(std::make_unique<struct usb_bus>());
            bus = scan->buses.back().get();
            copyName(bus->dirname, a.bus);
            // Buses are numbered from 1 in the order in which they first appear.
            bus->location = static_cast<uint32_t>(scan->buses.size());
            if (scan->buses.size() > 1) {
                // The new bus is already the last element, so its predecessor is at size - 2.
                struct usb_bus* prev = scan->buses[scan->buses.size() - 2].get();
                prev->next = bus;
                bus->prev = prev;
            }
        }
        auto listed = std::make_unique<ListedDevice>();
        listed->attachment = a;
        struct usb_device& d = listed->device;
        copyName(d.filename, a.device);
        d.bus = bus;
        d.descriptor.bLength = USB_DT_DEVICE_SIZE;
        d.descriptor.bDescriptorType = USB_DT_DEVICE;
        d.descriptor.bcdUSB = 0x0110;
        // All tokens appear with the IDs from the build configuration; only unrelated devices use
        // those of their attachment.
        d.descriptor.idVendor = a.isToken ? tkr9k_config::kUsbVendorId : a.vendorId;
        d.descriptor.idProduct = a.isToken ? tkr9k_config::kUsbProductId : a.productId;
        d.descriptor.bcdDevice = 0x0100;
        // The number comes from the device name: "004" gives 4, and a name that doesn't start with
        // a number gives 0.
        d.devnum = static_cast<uint8_t>(std::atoi(a.device.c_str()));
        // Appending at the end keeps the devices of a bus in the registry's order.
        if (bus->devices) {
            struct usb_device* last = bus->devices;
            while (last->next) last = last->next;
            last->next = &d;
            d.prev = last;
        } else {
            bus->devices = &d;
        }
        scan->devices.push_back(std::move(listed));
    }
    return scan;
}

// Reads the bus file again before each scan, so edits to it show up without a restart. The
// registry and the token states are consulted before apiMutex is taken, which keeps file access
// out of the lock.
int rescan() {
    usbsim::BusRegistry::instance().initFromEnvironment();
    usbsim::BusRegistry::instance().refresh();
    auto scan = buildScan();
    std::lock_guard lock(apiMutex);
    // Must be set before the scan is moved away below. The pointer stays good because the newest
    // scan goes to the back of the deque and old ones are dropped from the front.
    usb_busses = scan->buses.empty() ? nullptr : scan->buses.front().get();
    int count = static_cast<int>(scan->devices.size());
    scans.push_back(std::move(scan));
    while (scans.size() > kKeptScans) scans.pop_front();
    return count;
}

// The caller must hold apiMutex. Only addresses are compared and dev is never read through, so an
// address that is in no kept scan simply gives null.
const ListedDevice* findListed(const struct usb_device* dev) {
    for (const auto& scan : scans) {
        for (const auto& d : scan->devices) {
            if (&d->device == dev) return d.get();
        }
    }
    return nullptr;
}

void setClaimed(usb_dev_handle* h, bool claimed) {
    std::lock_guard lock(h->mutex);
    h->claimed = claimed;
}

// Looks the pointer up in the set without reading through it, so a null or already closed handle
// leads to an error code and not to an access to freed memory.
bool validHandle(usb_dev_handle* h) {
    std::lock_guard lock(apiMutex);
    return openHandles.count(h) != 0;
}

// Detached, replaced or unrelated devices take no transfers.
int checkTransferable(usb_dev_handle* h) {
    // The complete attachment is compared, so a handle stops working once something else has been
    // attached at its place.
    if (!usbsim::BusRegistry::instance().stillAttached(h->attachment)) return failWith(-ENODEV, "device detached");
    if (!h->attachment.isToken) return failWith(-EIO, "device does not answer");
    return 0;
}

}  // namespace

#pragma GCC visibility push(default)

struct usb_bus* usb_busses = nullptr;

extern "C" {

void usb_init(void) { usbsim::BusRegistry::instance().initFromEnvironment(); }
void usb_set_debug(int) {}
int usb_find_busses(void) {
    rescan();
    std::lock_guard lock(apiMutex);
    return static_cast<int>(scans.back()->buses.size());
}
int usb_find_devices(void) { return rescan(); }
struct usb_bus* usb_get_busses(void) {
    return usb_busses;
}

usb_dev_handle* usb_open(struct usb_device* dev) {
    std::lock_guard lock(apiMutex);
    const ListedDevice* listed = findListed(dev);
    if (!listed) {
        failWith(-ENODEV, "unknown device");
        return nullptr;
    }
    std::optional<long> insertion;
    // Remembers which plug-in of the token the handle belongs to. Claims and transfers pass this
    // number along, so the token side can tell an old handle from one opened after the token was
    // plugged in again.
    if (listed->attachment.isToken && !(insertion = usbsim::currentInsertion(listed->attachment.statePath))) {
        failWith(-ENODEV, "token removed");
        return nullptr;
    }
    auto* h = new usb_dev_handle;
    h->attachment = listed->attachment;
    h->insertion = insertion.value_or(0);
    h->device = listed->device;
    // The neighbours belong to the scan and may be freed with it, so the handle's copy drops its
    // links to them.
    h->device.next = h->device.prev = nullptr;
    // The third handle opened in process 4711 gets "4711:3". The process ID separates processes
    // that use the same state file, the counter separates handles within one process.
    h->owner = std::to_string(::getpid()) + ":" + std::to_string(++handlesOpened);
    openHandles.insert(h);
    return h;
}

int usb_close(usb_dev_handle* h) {
    {
        std::lock_guard lock(apiMutex);
        // The handle leaves the set before anything is torn down, so a second close fails with
        // -EINVAL instead of deleting it twice.
        if (openHandles.erase(h) == 0) return failWith(-EINVAL, "bad handle");
    }
    // Closing the device file gives up whatever interface it still holds.
    if (h->attachment.isToken &&
        usbsim::releaseInterface(h->attachment.statePath, h->owner) == usbsim::ClaimResult::kOk) {
        usbsim::Trace::instance().write({"- release 0 on close"});
    }
    delete h;
    return 0;
}

struct usb_device* usb_device(usb_dev_handle* h) {
    return validHandle(h) ? &h->device : nullptr;
}

int usb_claim_interface(usb_dev_handle* h, int interface) {
    if (!validHandle(h)) return failWith(-EINVAL, "bad handle");
    if (interface != 0) return failWith(-EINVAL, "no such interface");
    if (!usbsim::BusRegistry::instance().stillAttached(h->attachment)) return failWith(-ENODEV, "device detached");
    if (!h->attachment.isToken) return 0;
    switch (usbsim::claimInterface(h->attachment.statePath, h->insertion, h->owner)) {
        case usbsim::ClaimResult::kOk:
            usbsim::Trace::instance().write({"+ claim 0"});
            setClaimed(h, true);
            return 0;
        case usbsim::ClaimResult::kBusy:
            usbsim::Trace::instance().write({"! claim 0 busy"});
            return failWith(-EBUSY, "interface claimed by another handle");
        case usbsim::ClaimResult::kRemoved: return failWith(-ENODEV, "token removed");
        default: return failWith(-EIO, "token state unreadable");
    }
}

int usb_release_interface(usb_dev_handle* h, int interface) {
    if (!validHandle(h)) return failWith(-EINVAL, "bad handle");
    if (interface != 0) return failWith(-EINVAL, "no such interface");
    if (!usbsim::BusRegistry::instance().stillAttached(h->attachment)) return failWith(-ENODEV, "device detached");
    if (!h->attachment.isToken) return 0;
    switch (usbsim::releaseInterface(h->attachment.statePath, h->owner)) {
        case usbsim::ClaimResult::kOk:
            usbsim::Trace::instance().write({"- release 0"});
            setClaimed(h, false);
            return 0;
        case usbsim::ClaimResult::kNotClaimed:
            usbsim::Trace::instance().write({"! release 0 not claimed"});
            return failWith(-EINVAL, "interface not claimed");
        default: return failWith(-EIO, "token state unreadable");
    }
}

int usb_bulk_write(usb_dev_handle* h, int ep, const char* bytes, int size, int timeout) {
    if (!validHandle(h)) return failWith(-EINVAL, "bad handle");
    if (ep != kEndpointOut || size < 0 || (size > 0 && !bytes)) return failWith(-EINVAL, "bad endpoint or buffer");
    std::lock_guard lock(h->mutex);
    h->reply.clear();
    h->hasReply = false;
    if (int rc = checkTransferable(h)) return rc;
    auto* data = reinterpret_cast<const uint8_t*>(bytes);
    usbsim::FrameOutcome out =
        usbsim::exchangeFrame(h->attachment.statePath, Bytes(data, data + size), h->insertion, h->owner);
    usbsim::Trace::instance().write(out.trace);
    switch (out.kind) {
        case usbsim::FrameOutcome::Kind::kTransferFailed: return failWith(-ENODEV, "token removed or failing");
        case usbsim::FrameOutcome::Kind::kUnclaimed: return failWith(-EPERM, "interface 0 not claimed by this handle");
        case usbsim::FrameOutcome::Kind::kReply:
            h->claimed = true;  // the write had the claim, or took it with auto_claim
            h->reply = std::move(out.reply);
            h->hasReply = true;
            h->replyCardMs = out.cardMs;
            h->replyHeld = out.held;
            h->writeTimeout = timeout;
            break;
        case usbsim::FrameOutcome::Kind::kNoReply: h->claimed = true; break;
    }
    return size;
}

int usb_bulk_read(usb_dev_handle* h, int ep, char* bytes, int size, int timeout) {
    if (!validHandle(h)) return failWith(-EINVAL, "bad handle");
    if (ep != kEndpointIn || size < 0 || (size > 0 && !bytes)) return failWith(-EINVAL, "bad endpoint or buffer");
    std::lock_guard lock(h->mutex);
    if (int rc = checkTransferable(h)) return rc;
    // Like the write: the reply belongs to whoever holds the interface.
    if (!h->claimed) {
        usbsim::Trace::instance().write({"! read unclaimed"});
        return failWith(-EPERM, "interface 0 not claimed by this handle");
    }
    if (!h->hasReply) return failWith(-ETIMEDOUT, "no reply pending");
    // A card that works as long as the test wants: the host waits, as for a
    // slow card, checking every millisecond.
    while (h->replyHeld && usbsim::answerHeld(h->attachment.statePath)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    usbsim::Trace::instance().write(
        {"~ timeout write " + std::to_string(h->writeTimeout) + " read " + std::to_string(timeout)});
    // Timeout 0 waits without limit; a shorter wait than the card's work loses the reply.
    if (timeout > 0 && timeout < h->replyCardMs) {
        usbsim::Trace::instance().write(
            {"! timeout " + std::to_string(timeout) + " ms, card needs " + std::to_string(h->replyCardMs) + " ms"});
        h->reply.clear();
        h->hasReply = false;
        return failWith(-ETIMEDOUT, "card still working when the read timed out");
    }
    size_t n = std::min(h->reply.size(), static_cast<size_t>(size));
    if (n > 0) std::memcpy(bytes, h->reply.data(), n);
    h->reply.clear();
    h->hasReply = false;
    return static_cast<int>(n);
}

// Returns the calling thread's last failure; successful calls don't reset it.
char* usb_strerror(void) { return errorText; }

// The rest of the interface: present, harmless, and never used by the token.
int usb_get_string(usb_dev_handle*, int, int, char*, size_t) { return failWith(-EIO, "no strings"); }
int usb_get_string_simple(usb_dev_handle*, int, char*, size_t) { return failWith(-EIO, "no strings"); }
int usb_get_descriptor_by_endpoint(usb_dev_handle*, int, unsigned char, unsigned char, void*, int) {
    return failWith(-EIO, "no descriptors");
}
int usb_get_descriptor(usb_dev_handle*, unsigned char, unsigned char, void*, int) {
    return failWith(-EIO, "no descriptors");
}
int usb_interrupt_write(usb_dev_handle*, int, const char*, int, int) { return failWith(-EIO, "no interrupt endpoint"); }
int usb_interrupt_read(usb_dev_handle*, int, char*, int, int) { return failWith(-EIO, "no interrupt endpoint"); }
int usb_control_msg(usb_dev_handle*, int, int, int, int, char*, int, int) {
    return failWith(-EIO, "no control requests");
}
int usb_set_configuration(usb_dev_handle*, int) { return 0; }
int usb_set_altinterface(usb_dev_handle*, int) { return 0; }
int usb_resetep(usb_dev_handle*, unsigned int) { return 0; }
int usb_clear_halt(usb_dev_handle*, unsigned int) { return 0; }
int usb_reset(usb_dev_handle*) { return 0; }
int usb_get_driver_np(usb_dev_handle*, int, char*, unsigned int) { return failWith(-ENODATA, "no driver"); }
int usb_detach_kernel_driver_np(usb_dev_handle*, int) { return failWith(-ENODATA, "no driver"); }

}  // extern "C"

#pragma GCC visibility pop
