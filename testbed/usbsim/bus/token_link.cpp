// SPDX-License-Identifier: Apache-2.0
#include "bus/token_link.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include "bus/frame.h"
#include "card/card_os.h"
#include "card/personalise.h"
#include "card/state_file.h"

namespace usbsim {
namespace {

// Carries one host frame to a simulated token and back. Each call works on the token's state
// inside a StateFile update callback, which returns true when it changed the state and false when
// it did not. exchangeFrame tests presence, scripted removal, scripted failure and the claim in
// that order before the card sees the command. The insertion count ties a handle to one
// plugging-in, and the claim string ties interface 0 to one owner.
enum AtrReply { kAtrNormal = 0, kAtrEmpty = 1, kAtrHeaderOnly = 2, kAtrTiny = 3 };

Bytes atrReply(const Scenario& sc) {
    switch (sc.atrReply) {
        case kAtrEmpty: return {};
        // The third argument is the length the frame declares, kept apart from the bytes it
        // carries.
        case kAtrHeaderOnly: return replyFrame(kFrameAtr, {}, 0);
        case kAtrTiny: return replyFrame(kFrameAtr, {0x00, 0x00, 0x90}, 3);
        default: {
            Bytes payload = atrPayload(answerToReset(sc));
            // A nonzero declaredExtra makes the header disagree with the payload: 20 bytes with an
            // extra of 4 declare 24.
            return replyFrame(kFrameAtr, payload, payload.size() + static_cast<size_t>(sc.declaredExtra));
        }
    }
}

// The card time of a command: key generation and the private-key operation
// take their own settings, everything else the common one.
bool generatesKeyPair(const Bytes& apdu) {
    // The size test comes first so that a shorter APDU never has its header bytes read.
    return apdu.size() >= 4 && apdu[0] == 0x00 && apdu[1] == 0x46 && apdu[2] == 0x00;
}

long cardTime(const Scenario& sc, const Bytes& apdu) {
    if (generatesKeyPair(apdu)) return sc.keygenMs;
    // Needs its own size test, since APDUs too short for the key generation test also arrive here.
    if (apdu.size() >= 2 && apdu[0] == 0x00 && apdu[1] == 0x2A) return sc.psoMs;
    return sc.commandMs;
}

// A claim whose process has ended was released by the kernel when it exited.
bool ownerAlive(const std::string& owner) {
    // strtol stops at the colon, so "1234:1" yields 1234. Text without a leading number yields 0
    // and counts as dead.
    long pid = std::strtol(owner.c_str(), nullptr, 10);
    if (pid <= 0) return false;
    // Signal 0 only probes for the process. Any error but ESRCH, such as EPERM for another user's
    // process, means it exists.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void answer(CardState& s, const CommandFrame& cmd, FrameOutcome& out) {
    out.kind = FrameOutcome::Kind::kReply;
    if (cmd.type == kFrameAtr) {
        out.trace.push_back("> ATR");
        // Traces the card's true ATR even when the scenario makes atrReply send something else.
        out.trace.push_back("< " + toHex(answerToReset(s.scenario)));
        out.reply = atrReply(s.scenario);
        return;
    }
    out.trace.push_back("> " + toHex(cmd.apdu));
    out.cardMs = cardTime(s.scenario, cmd.apdu);
    // The command still runs now; held only marks the finished reply as one that must wait.
    // answerHeld reads the same setting back later.
    out.held = s.scenario.holdKeygen != 0 && generatesKeyPair(cmd.apdu);
    Bytes payload = VirtualCard(s).process(cmd.apdu);
    out.trace.push_back("< " + toHex(payload));
    out.reply = replyFrame(kFrameApdu, payload, payload.size() + static_cast<size_t>(s.scenario.declaredExtra));
}

}  // namespace

bool answerHeld(const std::string& statePath) {
    std::string ignored;
    auto state = StateFile(statePath).read(&ignored);
    // Unreadable state or an absent token counts as not held, so pulling the token also ends a
    // wait.
    return state && state->present && state->scenario.holdKeygen != 0;
}

std::optional<long> currentInsertion(const std::string& statePath) {
    std::string ignored;
    auto state = StateFile(statePath).read(&ignored);
    if (!state || !state->present) return std::nullopt;
    return state->insertions;
}

FrameOutcome exchangeFrame(const std::string& statePath, const Bytes& frame, long insertion, const std::string& owner) {
    FrameOutcome out;
    std::string error;
    bool ok = StateFile(statePath).update(
        [&](CardState& s) {
            // A handle opened at insertion 3 stays dead after replugging has moved the count to 4.
            if (!s.present || s.insertions != insertion) {
                out.kind = FrameOutcome::Kind::kTransferFailed;
                out.trace.push_back("! removed");
                return false;
            }
            // The token leaves in the middle of whatever the host was doing.
            if (s.scenario.removeAfter >= 0 && s.exchanges >= s.scenario.removeAfter) {
                // With removeAfter 2, frames arriving at counts 0 and 1 pass and the one at 2
                // finds the token gone.
                s.present = false;
                // Disarmed, because the exchange count is not reset here and would otherwise
                // unplug the token again after reinsertion.
                s.scenario.removeAfter = -1;
                out.kind = FrameOutcome::Kind::kTransferFailed;
                out.trace.push_back("! removed");
                return true;
            }
            // Unlike removal this stays armed, so later frames fail too while the setting stands.
            // Zero fails the first frame, a negative value none.
            if (s.scenario.failAfter >= 0 && s.exchanges >= s.scenario.failAfter) {
                out.kind = FrameOutcome::Kind::kTransferFailed;
                out.trace.push_back("! fail_after");
                return false;
            }
            // Remembered before the automatic claim, because the refusal below uses it to tell an
            // unclaimed interface from a busy one.
            const bool free = s.claim.empty() || !ownerAlive(s.claim);
            if (free && s.scenario.autoClaim) {
                s.claim = owner;
                out.trace.push_back("! claimed on first use");
            }
            if (s.claim != owner) {
                out.kind = FrameOutcome::Kind::kUnclaimed;
                out.trace.push_back(free ? "! unclaimed" : "! claimed by another handle");
                return false;
            }
            // Counted before parsing, so a malformed frame also moves the token towards
            // removeAfter and failAfter.
            ++s.exchanges;
            auto cmd = parseCommandFrame(frame);
            if (!cmd) {
                out.kind = FrameOutcome::Kind::kNoReply;
                out.trace.push_back("! malformed " + toHex(frame));
                return true;
            }
            answer(s, *cmd, out);
            return true;
        },
        &error);
    // A state file error overrides whatever outcome the callback had already set.
    if (!ok) {
        out.kind = FrameOutcome::Kind::kTransferFailed;
        out.trace.push_back("! state " + error);
    }
    return out;
}

ClaimResult claimInterface(const std::string& statePath, long insertion, const std::string& owner) {
    ClaimResult result = ClaimResult::kOk;
    std::string error;
    bool ok = StateFile(statePath).update(
        [&](CardState& s) {
            if (!s.present || s.insertions != insertion) {
                result = ClaimResult::kRemoved;
                return false;
            }
            // Claiming again as the holder succeeds without changing anything.
            if (s.claim == owner) return false;
            if (!s.claim.empty() && ownerAlive(s.claim)) {
                result = ClaimResult::kBusy;
                return false;
            }
            // Reached when the interface is free or its recorded owner is dead, whose claim is
            // simply overwritten.
            s.claim = owner;
            return true;
        },
        &error);
    return ok ? result : ClaimResult::kStateError;
}

ClaimResult releaseInterface(const std::string& statePath, const std::string& owner) {
    ClaimResult result = ClaimResult::kOk;
    std::string error;
    bool ok = StateFile(statePath).update(
        [&](CardState& s) {
            // Only the owner string is compared, so a claim can be given up even after the token
            // was unplugged.
            if (s.claim != owner) {
                result = ClaimResult::kNotClaimed;
                return false;
            }
            s.claim.clear();
            return true;
        },
        &error);
    return ok ? result : ClaimResult::kStateError;
}

}  // namespace usbsim
