// SPDX-License-Identifier: Apache-2.0
#include "card/token_admin.h"

#include <bit>
#include <sstream>

#include "card/card_os.h"
#include "card/file_system.h"
#include "card/state_file.h"

namespace usbsim {

bool TokenAdmin::fail(std::string what) {
    error_ = std::move(what);
    return false;
}

bool TokenAdmin::create(Layout layout, const Personalisation& p) {
    CardState s = layout == Layout::kBlank ? blankCard(p) : personalisedCard(p);
    return StateFile(path_).write(s, &error_);
}

bool TokenAdmin::setSetting(const std::string& name, long value) {
    const ScenarioSetting* setting = findScenarioSetting(name);
    if (!setting) return fail("unknown setting " + name);
    if (value < setting->min || value > setting->max) return fail("value out of range for " + name);
    return StateFile(path_).update(
        [&](CardState& s) {
            s.scenario.*(setting->field) = value;
            if (setting->field == &Scenario::failAfter || setting->field == &Scenario::removeAfter) s.exchanges = 0;
            return true;
        },
        &error_);
}

bool TokenAdmin::getSetting(const std::string& name, long* value) {
    const ScenarioSetting* setting = findScenarioSetting(name);
    if (!setting) return fail("unknown setting " + name);
    auto s = StateFile(path_).read(&error_);
    if (!s) return false;
    *value = s->scenario.*(setting->field);
    return true;
}

bool TokenAdmin::setPresent(bool present) {
    return StateFile(path_).update(
        [&](CardState& s) {
            // Plugging in powers the card up afresh.
            if (present && !s.present) {
                s.powerUp();
                ++s.insertions;
            }
            s.present = present;
            return true;
        },
        &error_);
}

bool TokenAdmin::transmit(const Bytes& apdu, Bytes* response) {
    return StateFile(path_).update(
        [&](CardState& s) {
            *response = VirtualCard(s).process(apdu);
            // Saves whatever status word the card answered, since a refused command can change the
            // state too, such as a wrong PIN using up a try.
            return true;
        },
        &error_);
}

bool TokenAdmin::pinCounter(unsigned ref, uint8_t* counter) {
    auto s = StateFile(path_).read(&error_);
    if (!s) return false;
    for (const auto& k : s->keys) {
        if (k.type == kKeyPin && k.kid == ref) {
            *counter = k.counter;
            return true;
        }
    }
    return fail("no PIN with reference " + std::to_string(ref));
}

bool TokenAdmin::readFile(uint16_t fid, Bytes* content) {
    auto s = StateFile(path_).read(&error_);
    if (!s) return false;
    CardFile* f = FileSystem(*s).findAnywhere(fid);
    if (!f || f->isDf)
        return fail("no elementary file " + toHex({static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)}));
    *content = f->content;
    return true;
}

bool TokenAdmin::describe(std::string* text) {
    auto s = StateFile(path_).read(&error_);
    if (!s) return false;
    std::ostringstream out;
    auto fid = [](uint16_t v) { return toHex({static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); };
    out << "token " << path_ << (s->present ? " (inserted)" : " (removed)") << '\n';
    out << "serial " << toHex(s->serial) << "  OEM id " << toHex(s->oemId) << '\n';
    out << "settings:";
    for (const auto& setting : scenarioSettings()) out << ' ' << setting.name << '=' << s->scenario.*(setting.field);
    out << '\n';
    if (s->files.empty()) out << "no master file (blank card)\n";
    for (const auto& f : s->files) {
        out << (f.isDf ? "DF " : "EF ") << fid(f.fid);
        if (f.parent != kNoParent) out << " in " << fid(f.parent);
        if (f.isDf) {
            out << " name " << toHex(f.name) << '\n';
        } else {
            out << " size " << f.content.size() << " access " << toHex({f.readCondition(), f.writeCondition()}) << '\n';
        }
    }
    for (const auto& k : s->keys) {
        out << "key in " << fid(k.df) << " type " << toHex({k.type}) << " id " << int{k.kid};
        if (k.type == kKeyPin) out << " retry counter " << toHex({k.counter});
        if (!k.rsa.n.empty()) {
            out << " modulus " << (k.rsa.n.size() - 1) * 8 + std::bit_width(unsigned{k.rsa.n[0]}) << " bits";
        }
        if (k.rsa.hasCrt() || !k.rsa.d.empty()) out << " private part present";
        out << '\n';
    }
    *text = out.str();
    return true;
}

}  // namespace usbsim
