// SPDX-License-Identifier: Apache-2.0
// Linked against the real libusb; run with libusbsim.so preloaded it must find
// the virtual token and read its answer-to-reset.
#include <cstdio>
#include <cstring>

#include <usb.h>

#include "tkr9k_build_config.h"

// The exit code tells the stage reached: 1 for no matching device, 2 when open or claim failed, 3
// for a short transfer and 4 for an unexpected ATR length.
int main() {
    usb_init();
    usb_find_busses();
    usb_find_devices();
    for (struct usb_bus* bus = usb_busses; bus; bus = bus->next) {
        for (struct usb_device* dev = bus->devices; dev; dev = dev->next) {
            if (dev->descriptor.idVendor != tkr9k_config::kUsbVendorId ||
                dev->descriptor.idProduct != tkr9k_config::kUsbProductId) {
                continue;
            }
            usb_dev_handle* h = usb_open(dev);
            // The null test comes first so that a failed open is never passed on to the claim.
            if (!h || usb_claim_interface(h, 0) != 0) return 2;
            const char request[] = {0x52, 0x36, 0x00, 0x01, 0x00, 0x00};
            char reply[71];
            int w = usb_bulk_write(h, 0x02, request, sizeof request, 20000);
            int r = usb_bulk_read(h, 0x81, reply, sizeof reply, 20000);
            usb_release_interface(h, 0);
            usb_close(h);
            if (w != 6 || r <= 8) return 3;
            // The length is big-endian in bytes 4 and 5 and counts five bytes besides the ATR, so
            // 22 stands for an ATR of 17. The masks are needed because char may be signed.
            int atrLen = ((reply[4] & 0xFF) << 8 | (reply[5] & 0xFF)) - 5;
            std::printf("%s:%s ATR length %d version %02X\n", dev->filename, bus->dirname, atrLen, reply[8 + 7] & 0xFF);
            return atrLen == 17 ? 0 : 4;
        }
    }
    std::printf("no token found\n");
    return 1;
}
