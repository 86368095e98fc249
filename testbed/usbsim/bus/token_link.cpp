#include "bus/token_link.h"

#include "bus/frame.h"
#include "card/card_os.h"
#include "card/personalise.h"
#include "card/state_file.h"

namespace usbsim {
namespace {

enum AtrReply { kAtrNormal = 0, kAtrEmpty = 1, kAtrHeaderOnly = 2, kAtrTiny = 3 };

Bytes atrReply(const Scenario& sc) {
    switch (sc.atrReply) {
        case kAtrEmpty: return {};
        case kAtrHeaderOnly: return replyFrame(kFrameAtr, {}, 0);
        case kAtrTiny: return replyFrame(kFrameAtr, {0x00, 0x00, 0x90}, 3);
        default: {
            Bytes payload = atrPayload(answerToReset(sc));
            return replyFrame(kFrameAtr, payload, payload.size() + static_cast<size_t>(sc.declaredExtra));
        }
    }
}

void answer(CardState& s, const CommandFrame& cmd, FrameOutcome& out) {
    out.kind = FrameOutcome::Kind::kReply;
    if (cmd.type == kFrameAtr) {
        out.trace.push_back("> ATR");
        out.trace.push_back("< " + toHex(answerToReset(s.scenario)));
        out.reply = atrReply(s.scenario);
        return;
    }
    out.trace.push_back("> " + toHex(cmd.apdu));
    Bytes payload = VirtualCard(s).process(cmd.apdu);
    out.trace.push_back("< " + toHex(payload));
    out.reply = replyFrame(kFrameApdu, payload, payload.size() + static_cast<size_t>(s.scenario.declaredExtra));
}

}  // namespace

std::optional<long> currentInsertion(const std::string& statePath) {
    std::string ignored;
    auto state = StateFile(statePath).read(&ignored);
    if (!state || !state->present) return std::nullopt;
    return state->insertions;
}

FrameOutcome exchangeFrame(const std::string& statePath, const Bytes& frame, long insertion) {
    FrameOutcome out;
    std::string error;
    bool ok = StateFile(statePath).update(
        [&](CardState& s) {
            if (!s.present || s.insertions != insertion) {
                out.kind = FrameOutcome::Kind::kTransferFailed;
                out.trace.push_back("! removed");
                return false;
            }
            if (s.scenario.failAfter >= 0 && s.exchanges >= s.scenario.failAfter) {
                out.kind = FrameOutcome::Kind::kTransferFailed;
                out.trace.push_back("! fail_after");
                return false;
            }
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
    if (!ok) {
        out.kind = FrameOutcome::Kind::kTransferFailed;
        out.trace.push_back("! state " + error);
    }
    return out;
}

}  // namespace usbsim
