// SPDX-License-Identifier: Apache-2.0
#pragma once
// The virtual buses of this process: which token state file or unrelated
// device sits at which bus directory / device file position.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace usbsim {

struct Attachment {
    std::string bus;
    std::string device;
    bool isToken = false;
    std::string statePath;  // tokens
    uint16_t vendorId = 0;  // unrelated devices
    uint16_t productId = 0;

    bool samePlace(const Attachment& o) const { return bus == o.bus && device == o.device; }
    bool operator==(const Attachment& o) const = default;
};

class BusRegistry {
public:
    static BusRegistry& instance();

    // Reads USBSIM_BUS_FILE and USBSIM_TRACE the first time it is called.
    void initFromEnvironment();
    // Re-reads USBSIM_BUS_FILE when it is in use.
    void refresh();

    bool attach(Attachment a, std::string* error);
    bool detach(const std::string& bus, const std::string& device);
    void clear();
    bool loadFile(const std::string& path, std::string* error);

    std::vector<Attachment> snapshot();
    bool stillAttached(const Attachment& a);

private:
    bool parseFile(const std::string& path, std::vector<Attachment>* out, std::string* error);

    std::mutex mutex_;
    bool envRead_ = false;
    std::string envBusFile_;
    std::vector<Attachment> attachments_;
};

}  // namespace usbsim
