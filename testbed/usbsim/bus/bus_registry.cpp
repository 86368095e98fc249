// SPDX-License-Identifier: Apache-2.0
#include "bus/bus_registry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bus/trace.h"

namespace usbsim {
namespace {

constexpr size_t kMaxName = 31;

bool validName(const std::string& s) {
    return !s.empty() && s.size() <= kMaxName && s.find_first_of(" \t\n") == std::string::npos;
}

// Reads the whole string as hexadecimal, with or without 0x: "0a89" gives 0x0A89, while "12g4"
// fails at the g and "10000" exceeds 16 bits.
std::optional<uint16_t> parseId(const std::string& s) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (s.empty() || *end != '\0' || v > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(v);
}

// Keeps one entry per bus and device: a later one takes over the place and the list position of
// the earlier one.
void place(std::vector<Attachment>& list, Attachment a) {
    for (auto& existing : list) {
        if (existing.samePlace(a)) {
            existing = std::move(a);
            return;
        }
    }
    list.push_back(std::move(a));
}

}  // namespace

BusRegistry& BusRegistry::instance() {
    static BusRegistry registry;
    return registry;
}

void BusRegistry::initFromEnvironment() {
    std::string busFile;
    {
        std::lock_guard lock(mutex_);
        if (envRead_) return;
        envRead_ = true;
        if (const char* t = std::getenv("USBSIM_TRACE")) Trace::instance().setPath(t);
        if (const char* b = std::getenv("USBSIM_BUS_FILE")) envBusFile_ = b;
        busFile = envBusFile_;
    }
    // Called only after the lock is gone, because refresh locks the same non-recursive mutex and
    // would otherwise deadlock.
    if (!busFile.empty()) refresh();
}

void BusRegistry::refresh() {
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path = envBusFile_;
    }
    if (path.empty()) return;
    std::vector<Attachment> list;
    std::string ignored;
    if (!parseFile(path, &list, &ignored)) return;  // keep the last good layout
    std::lock_guard lock(mutex_);
    // Replaces the complete list, including entries that came from attach or loadFile.
    attachments_ = std::move(list);
}

bool BusRegistry::attach(Attachment a, std::string* error) {
    if (!validName(a.bus) || !validName(a.device)) {
        *error = "bus and device names must be 1 to 31 characters without blanks";
        return false;
    }
    if (a.isToken && a.statePath.empty()) {
        *error = "a token needs a state file";
        return false;
    }
    std::lock_guard lock(mutex_);
    place(attachments_, std::move(a));
    return true;
}

bool BusRegistry::detach(const std::string& bus, const std::string& device) {
    std::lock_guard lock(mutex_);
    for (auto it = attachments_.begin(); it != attachments_.end(); ++it) {
        if (it->bus == bus && it->device == device) {
            attachments_.erase(it);
            return true;
        }
    }
    return false;
}

void BusRegistry::clear() {
    std::lock_guard lock(mutex_);
    // Marking the environment as read keeps a later initFromEnvironment from bringing the bus
    // file's layout back, and the emptied path makes refresh do nothing.
    envRead_ = true;
    envBusFile_.clear();
    attachments_.clear();
}

bool BusRegistry::loadFile(const std::string& path, std::string* error) {
    std::vector<Attachment> list;
    // Parsing into a local list leaves the current layout as it was when the file is bad.
    if (!parseFile(path, &list, error)) return false;
    std::lock_guard lock(mutex_);
    attachments_ = std::move(list);
    return true;
}

bool BusRegistry::parseFile(const std::string& path, std::vector<Attachment>* out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read bus file " + path;
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // A '#' starts a comment anywhere in a line, so names and state paths in a bus file can't
        // contain one.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.empty()) continue;
        Attachment a;
        bool good = false;
        // Fields are split at blanks, so a state path with a blank yields a fifth field and the
        // line is refused.
        if (f[0] == "token" && f.size() == 4) {
            a.isToken = true;
            a.statePath = f[3];
            good = true;
        } else if (f[0] == "device" && f.size() == 5) {
            auto vid = parseId(f[3]), pid = parseId(f[4]);
            good = vid && pid;
            if (good) {
                a.vendorId = *vid;
                a.productId = *pid;
            }
        }
        if (good) {
            a.bus = f[1];
            a.device = f[2];
            good = validName(a.bus) && validName(a.device);
        }
        // One bad line rejects the file, with a message such as "buses.txt:3: bad line".
        if (!good) {
            *error = path + ":" + std::to_string(lineNo) + ": bad line";
            return false;
        }
        place(*out, std::move(a));
    }
    return true;
}

std::vector<Attachment> BusRegistry::snapshot() {
    std::lock_guard lock(mutex_);
    return attachments_;
}

bool BusRegistry::stillAttached(const Attachment& a) {
    std::lock_guard lock(mutex_);
    for (const auto& existing : attachments_) {
        // Compares all fields and not only the place, so an entry replaced by a different one at
        // the same position counts as gone.
        if (existing == a) return true;
    }
    return false;
}

}  // namespace usbsim
