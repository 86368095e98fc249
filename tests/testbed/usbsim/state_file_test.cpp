// SPDX-License-Identifier: Apache-2.0
// State files: what is saved comes back, anything malformed is refused.
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include "card/state_codec.h"
#include "card/state_file.h"
#include "card/token_admin.h"
#include "host_commands.h"

namespace usbsim::test {
namespace {

CardState busyCard() {
    CardBench b(personalisedCard({}));
    b.enterPkiApp();
    b.verifyUser();
    b.send(
        hex("002201B804830201"
            "2A"));
    b.send(hex("00460000020200"));  // 512-bit key: RSA parts in the state
    b.send(hex("00A4000002A001"));
    b.challenge();
    b.state().scenario.splitSize = 16;
    b.send(hex("00B0000020"));  // leaves a pending response
    return b.state();
}

TEST(StateCodec, RoundTripsEverything) {
    CardState s = busyCard();
    std::string text = encodeState(s);
    std::string error;
    auto back = decodeState(text, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(encodeState(*back), text);
    // Equal texts alone would not reveal a field that the encoder leaves out both times, so some
    // volatile fields are checked directly.
    EXPECT_EQ(back->ram.pending.size(), 16u);
    EXPECT_EQ(back->ram.currentEf, 0xA001);
    EXPECT_EQ(back->ram.verified, kVerifiedUser);
}

// Apart from the first two texts, each case is a valid file with a single fault, so a refusal can
// only come from that fault.
TEST(StateCodec, RefusesMalformedFiles) {
    const std::string good = encodeState(personalisedCard({}));
    struct Case {
        const char* name;
        std::string text;
    };
    // Replaces one whole line. Searching for the newline plus the prefix matches only at the start
    // of a line, so the prefix must exist on some line after the first. An empty replacement
    // leaves a blank line, which is how the case without a serial is made.
    auto replaceLine = [&](const std::string& prefix, const std::string& with) {
        std::string t = good;
        size_t at = t.find("\n" + prefix);
        size_t end = t.find('\n', at + 1);
        return t.substr(0, at + 1) + with + t.substr(end);
    };
    const Case cases[] = {
        {"empty", ""},
        {"other magic", "tkr9k-sim-state 2\n"},
        {"odd hex", replaceLine("serial", "serial 0102030405060")},
        {"short serial", replaceLine("serial", "serial 01")},
        {"unknown item", good + "bogus 1\n"},
        {"unknown setting", good + "setting colour 3\n"},
        {"setting out of range", good + "setting atr_length 40\n"},
        {"file field missing", good + "file 1 2 0 - - -\n"},
        {"fid too large", good + "file 70000 16128 0 - - - 00\n"},
        {"rsa without record", good + "rsa 8193 34 12 n 0102\n"},
        {"bad challenge", good + "ram challenge 0102\n"},
        {"no serial", replaceLine("serial", "")},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeState(c.text, &error)) << c.name;
        // A refusal without a message also fails the test, since the caller would have nothing to
        // report.
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(StateFile, UpdatesPersistAndMissingFilesFail) {
    char path[] = "/tmp/usbsim_state_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed: TokenAdmin works on the path, and create() must cope with
    // the empty file already there.
    close(fd);
    TokenAdmin admin(path);
    ASSERT_TRUE(admin.create(Layout::kBlank, {}));
    ASSERT_TRUE(admin.setSetting("split_size", 32));
    long v = 0;
    ASSERT_TRUE(admin.getSetting("split_size", &v));
    EXPECT_EQ(v, 32);
    EXPECT_FALSE(admin.setSetting("split_size", 0));
    std::string text;
    ASSERT_TRUE(admin.describe(&text));
    EXPECT_NE(text.find("no master file"), std::string::npos);
    // The same admin object is used after the file is gone. The failure below shows that
    // getSetting goes back to the file and does not answer from a remembered value.
    std::remove(path);
    EXPECT_FALSE(admin.getSetting("split_size", &v));
    EXPECT_FALSE(admin.error().empty());
}

}  // namespace
}  // namespace usbsim::test
