// SPDX-License-Identifier: Apache-2.0
#pragma once
// The process's APDU trace file: whole lines appended with O_APPEND so that
// processes sharing a file do not tear each other's lines.
#include <string>
#include <vector>

namespace usbsim {

class Trace {
public:
    static Trace& instance();

    void setPath(std::string path);  // empty: no trace
    void write(const std::vector<std::string>& lines);

private:
    std::string path_;
};

}  // namespace usbsim
