// SPDX-License-Identifier: Apache-2.0
#include "scenario/scenario_file.h"
#include "scenario/pin_hash.h"
#include "scenario/text_codec.h"

#include <gtest/gtest.h>

namespace p11sim_test {
namespace {

using p11sim::Scenario;

TEST(ScenarioFile, RoundTripKeepsEverything) {
  Scenario scenario;
  scenario.secondsPerMinute = 2;
  scenario.faults["C_Login"] = {0xa0, 3};
  scenario.AddSlot(1);
  p11sim::SlotState& slot = scenario.AddSlot(5);
  // A raw newline would end the value's line early, and a bare percent sign would read as the
  // start of an escape, so both must be encoded on the way out and decoded on the way in.
  slot.description = "Reader with % and \n inside";
  // 240 is the largest timeout the parser accepts; the table of malformed input shows 241 being
  // refused.
  slot.loginTimeoutMinutes = 240;
  slot.tokenInfoFault = 0x30;
  slot.token = p11sim::MakeBlankToken(5);
  slot.tokenPresent = true;
  // The leading blank is lost if the parser trims everything after the equals sign.
  slot.token->label = p11sim::MakeLabel(" lead & trail");
  slot.token->userPin = {"pbkdf2-sha256$1$00$00", 2, 6};
  p11sim::StoredObject object;
  // The zero byte in the middle shows that values are handled by length and not as C strings. The
  // empty CKA_VALUE that follows must come back as a present attribute with no bytes.
  object.attributes[CKA_LABEL] = {'x', 0, 'y'};
  object.attributes[CKA_VALUE] = {};
  slot.token->objects.push_back(object);

  Scenario parsed;
  std::string error;
  ASSERT_TRUE(p11sim::ParseScenario(p11sim::FormatScenario(scenario), parsed, error)) << error;
  // Comparing the two texts covers fields that have no check of their own. A field that
  // FormatScenario left out would be missing from both sides, which is why the important ones are
  // also compared directly below.
  EXPECT_EQ(p11sim::FormatScenario(parsed), p11sim::FormatScenario(scenario));
  ASSERT_EQ(parsed.slots.size(), 2u);
  EXPECT_EQ(parsed.slots[0].id, 1u);  // kept in id order
  const p11sim::SlotState& loaded = parsed.slots[1];
  EXPECT_EQ(loaded.description, slot.description);
  EXPECT_EQ(loaded.token->label, slot.token->label);
  EXPECT_EQ(loaded.token->userPin.triesLeft, 2u);
  ASSERT_EQ(loaded.token->objects.size(), 1u);
  EXPECT_EQ(loaded.token->objects[0].attributes, object.attributes);
  EXPECT_EQ(parsed.faults["C_Login"].calls, 3u);
}

TEST(ScenarioFile, PresentSlotWithoutTokenSectionGetsABlankToken) {
  Scenario parsed;
  std::string error;
  ASSERT_TRUE(p11sim::ParseScenario("[slot 0]\ntoken_present = 1\n", parsed, error)) << error;
  // The file says a token is present but has no [token 0] section, so the parser must supply the
  // token itself.
  ASSERT_TRUE(parsed.slots[0].token.has_value());
  EXPECT_FALSE(parsed.slots[0].token->initialized);
}

TEST(ScenarioFile, RefusesMalformedLinesAndNamesThem) {
  struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"bogus = 1\n", "line 1: unknown key"},
      {"[slot 0]\nlogin_timeout = 241\n", "line 2: number out of range"},
      {"[token 0]\n", "line 1: section for an undefined slot"},
      {"[slot 0]\n[slot 0]\n", "line 2: slot defined twice"},
      {"[slot 0]\n[object 0]\n", "line 2: object before its token"},
      {"[slot 0]\n[token 0]\nlabel = "
       "123456789012345678901234567890123\n",
       "line 3: bad or too long text"},
      {"[slot 0]\n[token 0]\npin_length = 9 4\n", "line 3: minimum above maximum"},
      {"[slot 0]\n[token 0]\nuser_tries = 1\n", "line 3: expected two numbers in range"},
      {"[slot 0]\n[token 0]\n[object 0]\n0x3 = abc\n", "line 4: expected 'type = hex value'"},
      {"[slot 0]\nhardware_version = 1\n", "line 2: expected version 'major.minor'"},
      {"[slot 0\n", "line 1: unterminated section"},
      {"[slot 0]\ndescription = 50%zz\n", "line 2: bad or too long text"},
  };
  for (const auto& c : cases) {
    Scenario parsed;
    // A marker value set beforehand, so that a parser which fills or resets its result before it
    // finds the error is caught.
    parsed.secondsPerMinute = 7;
    std::string error;
    EXPECT_FALSE(p11sim::ParseScenario(c.text, parsed, error)) << c.text;
    EXPECT_EQ(error, c.problem) << c.text;
    EXPECT_EQ(parsed.secondsPerMinute, 7u);  // untouched on failure
  }
}

TEST(TextCodec, EncodingsRoundTripAndRejectGarbage) {
  std::string raw("a%b\n\x01\x7f\xc3\xa4");
  // The percent sign and the control bytes, 0x7f included, are escaped, while the two UTF-8 bytes
  // 0xc3 0xa4 pass through unchanged.
  EXPECT_EQ(p11sim::PercentEncode(raw), "a%25b%0a%01%7f\xc3\xa4");
  EXPECT_EQ(p11sim::PercentDecode(p11sim::PercentEncode(raw)), raw);
  // An escape needs two hex digits, and here the text ends after one.
  EXPECT_FALSE(p11sim::PercentDecode("abc%4").has_value());
  EXPECT_EQ(p11sim::HexDecode("00ff7A"), (std::vector<uint8_t>{0x00, 0xff, 0x7a}));
  // Three digits do not make whole bytes, so an odd length is refused instead of being padded.
  EXPECT_FALSE(p11sim::HexDecode("abc").has_value());
  EXPECT_FALSE(p11sim::HexDecode("zz").has_value());
  EXPECT_EQ(p11sim::ParseNumber("0x1F"), 31u);
  EXPECT_EQ(p11sim::ParseNumber("42"), 42u);
  EXPECT_FALSE(p11sim::ParseNumber("-1").has_value());
  EXPECT_FALSE(p11sim::ParseNumber("0x").has_value());
  // Twenty nines exceed the largest 64-bit value, 18446744073709551615, so the number must be
  // refused and not wrapped.
  EXPECT_FALSE(p11sim::ParseNumber("99999999999999999999").has_value());
}

TEST(PinHash, MatchesOnlyTheHashedPin) {
  const uint8_t pin[] = {'1', '2', '3', '4'};
  std::string hash = p11sim::HashPin(pin, sizeof pin);
  EXPECT_TRUE(p11sim::PinMatches(hash, pin, sizeof pin));
  // The first three digits of the right PIN must not match, so the length counts too.
  EXPECT_FALSE(p11sim::PinMatches(hash, pin, 3));
  EXPECT_NE(p11sim::HashPin(pin, sizeof pin), hash);  // salted
  // Stored hashes have four parts split by dollar signs: scheme, iterations, salt and digest.
  // These records carry a zero count, another scheme, a missing salt or a count of 99999999, and
  // must give a plain mismatch.
  for (const char* bad : {"", "pbkdf2-sha256$0$00$00", "md5$1$00$00", "pbkdf2-sha256$1$$00",
                          "pbkdf2-sha256$99999999$00$"
                          "00000000000000000000000000000000"
                          "00000000000000000000000000000000"}) {
    EXPECT_FALSE(p11sim::PinMatches(bad, pin, sizeof pin)) << bad;
  }
}

}  // namespace
}  // namespace p11sim_test
