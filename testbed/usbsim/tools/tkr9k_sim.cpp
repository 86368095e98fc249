// SPDX-License-Identifier: Apache-2.0
// tkr9k-sim: creates, shows and steers virtual token state files.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "card/card_state.h"
#include "card/token_admin.h"

namespace {

void printUsage(std::ostream& out) {
    out << "usage:\n"
           "  tkr9k-sim create <state> [--blank] [--user-pin P] [--so-pin P] [--label L]\n"
           "                   [--public-size N] [--private-size N] [--serial HEX16] [--oem-id HEX8]\n"
           "  tkr9k-sim show <state>\n"
           "  tkr9k-sim set <state> <setting> <value>\n"
           "  tkr9k-sim get <state> <setting>\n"
           "  tkr9k-sim insert|remove <state>\n"
           "  tkr9k-sim apdu <state> <hex>\n"
           "  tkr9k-sim --help\n"
           "settings:";
    for (const auto& s : usbsim::scenarioSettings()) out << ' ' << s.name;
    out << '\n';
}

// Exit status 2 marks a wrong command line, while failed() returns 1 for an operation that was
// attempted and did not succeed.
int usage() {
    printUsage(std::cerr);
    return 2;
}

int failed(const usbsim::TokenAdmin& admin) {
    std::cerr << "tkr9k-sim: " << admin.error() << '\n';
    return 1;
}

// Base 0 lets the prefix choose the radix: "0x15" is 21 and "010" is 8. Empty text needs its own
// test because strtol() would also stop at the terminator there. *value is overwritten even when
// the result is false.
bool parseNumber(const std::string& text, long* value) {
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == '\0';
}

int create(usbsim::TokenAdmin& admin, const std::vector<std::string>& args) {
    usbsim::Personalisation p;
    usbsim::Layout layout = usbsim::Layout::kPersonalised;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--blank") {
            layout = usbsim::Layout::kBlank;
            continue;
        }
        // Every option except --blank takes the next argument as its value, whatever it looks
        // like: "--label --blank" sets the label to "--blank".
        if (i + 1 >= args.size()) return usage();
        const std::string& v = args[++i];
        long n = 0;
        if (a == "--user-pin") {
            p.userPin = v;
        } else if (a == "--so-pin") {
            p.soPin = v;
        } else if (a == "--label") {
            // A value that fails its check falls through to usage(), before a state file is
            // created. The upper limit protects the cast to 16 bits, which would turn 70000 into
            // 4464.
            p.label = v;
        } else if ((a == "--public-size" || a == "--private-size") && parseNumber(v, &n) && n > 0 && n <= 0xFFFF) {
            (a == "--public-size" ? p.publicSize : p.privateSize) = static_cast<uint16_t>(n);
        } else if (a == "--serial" && usbsim::fromHex(v) && usbsim::fromHex(v)->size() == 8) {
            p.serial = *usbsim::fromHex(v);
        } else if (a == "--oem-id" && usbsim::fromHex(v) && usbsim::fromHex(v)->size() == 4) {
            p.oemId = *usbsim::fromHex(v);
        } else {
            return usage();
        }
    }
    return admin.create(layout, p) ? 0 : failed(admin);
}

// Success means the card answered: an error status word is printed like any other response and the
// exit status is still 0.
int apdu(usbsim::TokenAdmin& admin, const std::string& hex) {
    auto command = usbsim::fromHex(hex);
    if (!command) return usage();
    usbsim::Bytes response;
    if (!admin.transmit(*command, &response)) return failed(admin);
    std::cout << usbsim::toHex(response) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the argument count check, which would treat a lone --help as misuse.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        printUsage(std::cout);
        return 0;
    }
    if (argc < 3) return usage();
    const std::string command = argv[1];
    usbsim::TokenAdmin admin(argv[2]);
    // Empty when argc is 3, because both pointers are then equal.
    std::vector<std::string> args(argv + 3, argv + argc);
    if (command == "create") return create(admin, args);
    if (command == "show" && args.empty()) {
        std::string text;
        if (!admin.describe(&text)) return failed(admin);
        std::cout << text;
        return 0;
    }
    if (command == "set" && args.size() == 2) {
        long value = 0;
        if (!parseNumber(args[1], &value)) return usage();
        return admin.setSetting(args[0], value) ? 0 : failed(admin);
    }
    if (command == "get" && args.size() == 1) {
        long value = 0;
        if (!admin.getSetting(args[0], &value)) return failed(admin);
        std::cout << value << '\n';
        return 0;
    }
    if ((command == "insert" || command == "remove") && args.empty()) {
        return admin.setPresent(command == "insert") ? 0 : failed(admin);
    }
    if (command == "apdu" && args.size() == 1) return apdu(admin, args[0]);
    // Reached by unknown commands and also by known ones with the wrong number of arguments, since
    // each branch above tests both.
    return usage();
}
