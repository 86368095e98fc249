#pragma once
// One frame's round trip to a token: lock its state file, apply the scenario
// (unplugged, injected failure, hostile framing), let the card answer, save.
#include <optional>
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

// insertion: the token's insertion count when the handle was opened; a token
// unplugged since then (even if plugged in again) takes no transfers.
FrameOutcome exchangeFrame(const std::string& statePath, const Bytes& frame, long insertion);

// The insertion count of a plugged-in token, nullopt when it is absent.
std::optional<long> currentInsertion(const std::string& statePath);

}  // namespace usbsim
