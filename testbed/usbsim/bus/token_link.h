#pragma once
// One frame's round trip to a token: lock its state file, apply the scenario
// (unplugged, injected failure, hostile framing), let the card answer, save.
#include <string>
#include <vector>

#include "card/bytes.h"

namespace usbsim {

struct FrameOutcome {
    enum class Kind { kReply, kNoReply, kTransferFailed };
    Kind kind = Kind::kNoReply;
    Bytes reply;
    std::vector<std::string> trace;  // trace lines without newline
};

FrameOutcome exchangeFrame(const std::string& statePath, const Bytes& frame);

}  // namespace usbsim
