// SPDX-License-Identifier: Apache-2.0
#include "card/card_state.h"

namespace usbsim {

const std::vector<ScenarioSetting>& scenarioSettings() {
    static const std::vector<ScenarioSetting> table = {
        {"cos_version", &Scenario::cosVersion, 0, 0xFF},
        {"atr_length", &Scenario::atrLength, 16, 18},
        {"ssf33", &Scenario::ssf33, 0, 1},
        {"scb2", &Scenario::scb2, 0, 1},
        {"oem_id", &Scenario::oemId, 0, 1},
        {"split_size", &Scenario::splitSize, 1, 256},
        {"fail_after", &Scenario::failAfter, -1, 1L << 30},
        {"remove_after", &Scenario::removeAfter, -1, 1L << 30},
        {"open_access", &Scenario::openAccess, 0, 1},
        {"declared_extra", &Scenario::declaredExtra, 0, 0xFFFF},
        {"sw6100_forever", &Scenario::sw6100Forever, 0, 1},
        {"atr_reply", &Scenario::atrReply, 0, 3},
        {"pubkey_overlong", &Scenario::pubkeyOverlong, 0, 2},
        {"ssf33_keys", &Scenario::ssf33Keys, 0, 0x1FFFE},
        {"scb2_keys", &Scenario::scb2Keys, 0, 0x1FFFE},
        {"bare_61", &Scenario::bareMoreData, 0, 1},
        {"command_ms", &Scenario::commandMs, 0, 1L << 30},
        {"keygen_ms", &Scenario::keygenMs, 0, 1L << 30},
        {"pso_ms", &Scenario::psoMs, 0, 1L << 30},
        {"auto_claim", &Scenario::autoClaim, 0, 1},
        {"hold_keygen", &Scenario::holdKeygen, 0, 1},
    };
    return table;
}

// Matches the whole name, case included. The result points into the static table, so it stays
// valid after the call; an unknown name gives nullptr.
const ScenarioSetting* findScenarioSetting(const std::string& name) {
    for (const auto& s : scenarioSettings()) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

void CardState::powerUp() {
    // Replacing the whole struct also drops verified PINs, the challenge and pending response
    // data. Files, keys and scenario settings survive, and without a master file currentDf stays
    // empty.
    ram = VolatileState{};
    claim.clear();
    for (const auto& f : files) {
        if (f.isDf && f.parent == kNoParent) ram.currentDf = f.fid;
    }
}

}  // namespace usbsim
