// SPDX-License-Identifier: Apache-2.0
#pragma once
// One frame's round trip to a token: lock its state file, apply the scenario
// (unplugged, injected failure, hostile framing), let the card answer, save.
#include <optional>
#include <string>
#include <vector>

#include "card/bytes.h"

namespace usbsim {

struct FrameOutcome {
    enum class Kind { kReply, kNoReply, kTransferFailed, kUnclaimed };
    Kind kind = Kind::kNoReply;
    Bytes reply;
    long cardMs = 0;                 // simulated time the card needs for its answer
    bool held = false;               // the answer waits while the scenario holds it back
    std::vector<std::string> trace;  // trace lines without newline
};

// insertion: the token's insertion count when the handle was opened; a token
// unplugged since then (even if plugged in again) takes no transfers.
// owner: the handle's claim identity; a frame from a handle that does not hold
// the claim on interface 0 is refused.
FrameOutcome exchangeFrame(const std::string& statePath, const Bytes& frame, long insertion, const std::string& owner);

enum class ClaimResult { kOk, kBusy, kNotClaimed, kRemoved, kStateError };

// Claims interface 0 of the token for owner ("<pid>:<handle>"). Exclusive across
// processes: a claim held by another live owner makes it kBusy.
ClaimResult claimInterface(const std::string& statePath, long insertion, const std::string& owner);
// Gives up owner's claim; kNotClaimed when owner does not hold it.
ClaimResult releaseInterface(const std::string& statePath, const std::string& owner);

// Whether the token, still plugged in, holds back its answer of a key pair
// generation (the scenario's hold_keygen).
bool answerHeld(const std::string& statePath);

// The insertion count of a plugged-in token, nullopt when it is absent.
std::optional<long> currentInsertion(const std::string& statePath);

}  // namespace usbsim
