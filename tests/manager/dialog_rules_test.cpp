// SPDX-License-Identifier: Apache-2.0
// The decisions of the token administration dialogs, without a display.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/input_rules.h"
#include "dialogs/pin_error_report.h"
#include "token/token_text.h"

namespace {

using tokra::PinLimits;

// Both ends belong to the range: 4 and 16 characters pass, 3 and 17 do not.
const PinLimits kLimits{4, 16};

// Two calls with the same count give equal strings, so Chars(17) used for both the new PIN and its
// confirmation matches and can fail on its length alone.
std::string Chars(std::size_t count) { return std::string(count, '7'); }

TEST(PinRules, LengthWithinLimitsEnablesOk) {
  struct Case {
    std::size_t length;
    bool enabled;
  };
  // The lengths sit on both sides of each limit, 3 and 4 at the lower and 16 and 17 at the upper,
  // so a comparison that is off by one breaks a row.
  for (const Case& c : {Case{0, false}, Case{3, false}, Case{4, true}, Case{16, true}, Case{17, false}}) {
    EXPECT_EQ(tokra::PinLengthWithin(c.length, kLimits), c.enabled) << c.length;
  }
  // Limits as unsigned numbers: a token reporting unavailable limits accepts nothing short.
  EXPECT_FALSE(tokra::PinLengthWithin(4, PinLimits{CK_UNAVAILABLE_INFORMATION, CK_UNAVAILABLE_INFORMATION}));
}

// Each refused row breaks one condition and keeps the others. With "1234" and Chars(17) twice, the
// old PIN is in range and the confirmation matches, so only the 17 characters can be the reason.
TEST(PinRules, PinChangeNeedsBothPinsInRangeAndAMatchingConfirmation) {
  struct Case {
    std::string oldPin, newPin, confirmation;
    bool enabled;
  };
  const Case cases[] = {
      {"1234", "5678", "5678", true},        {Chars(16), Chars(16), Chars(16), true},
      {"1234", "5678", "5679", false},        // confirmation differs
      {"1234", "5678", "56789", false},       // confirmation longer
      {"123", "5678", "5678", false},         // old PIN too short
      {Chars(17), "5678", "5678", false},     // old PIN too long
      {"1234", "567", "567", false},          // new PIN too short
      {"1234", Chars(17), Chars(17), false},  // new PIN too long
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokra::PinChangeInputValid(c.oldPin, c.newPin, c.confirmation, kLimits), c.enabled)
        << c.oldPin << " " << c.newPin << " " << c.confirmation;
  }
}

// This check is looser about the old PIN than PinChangeInputValid: it only has to be non-empty, so
// "1" passes here although "123" is refused above. The new PIN must still reach the minimum of 4
// and equal its confirmation.
TEST(PinRules, OkHandlerRefusesEmptyPinsShortConfirmationAndMismatch) {
  EXPECT_TRUE(tokra::PinChangeInputUsable("1", "5678", "5678", kLimits));
  EXPECT_FALSE(tokra::PinChangeInputUsable("", "5678", "5678", kLimits));
  EXPECT_FALSE(tokra::PinChangeInputUsable("1234", "", "", kLimits));
  EXPECT_FALSE(tokra::PinChangeInputUsable("1234", "567", "567", kLimits));
  EXPECT_FALSE(tokra::PinChangeInputUsable("1234", "5678", "5670", kLimits));
}

// A name holds 1 to 32 characters. Trimming takes white space off the end only, so " a b\t\n"
// keeps its leading blank. A name with nothing left gives nullopt rather than an empty string.
TEST(TokenName, LengthAndTrimming) {
  EXPECT_FALSE(tokra::TokenNameLengthValid(""));
  EXPECT_TRUE(tokra::TokenNameLengthValid("a"));
  EXPECT_TRUE(tokra::TokenNameLengthValid(std::string(32, 'n')));
  EXPECT_FALSE(tokra::TokenNameLengthValid(std::string(33, 'n')));
  EXPECT_EQ(tokra::TrimmedTokenName("abc "), "abc");
  EXPECT_EQ(tokra::TrimmedTokenName(" a b\t\n"), " a b");
  EXPECT_EQ(tokra::TrimmedTokenName(" \t "), std::nullopt);
}

// The field has a fixed size and no terminating zero: "abc" is followed by 29 blanks to make 32
// bytes, and a 32-byte name fills it with no padding. A name of 33 bytes is refused instead of
// being cut.
TEST(TokenName, LabelFieldIsBlankPaddedTo32Bytes) {
  const auto field = tokra::MakeLabelField("abc");
  // Stops the test here, because the next line dereferences the optional.
  ASSERT_TRUE(field);
  EXPECT_EQ(std::string(field->begin(), field->end()), "abc" + std::string(29, ' '));
  const std::string exact(32, 'x');
  const auto full = tokra::MakeLabelField(exact);
  ASSERT_TRUE(full);
  EXPECT_EQ(std::string(full->begin(), full->end()), exact);
  EXPECT_FALSE(tokra::MakeLabelField(std::string(33, 'x')));
}

// The SO PIN is cleared in just those rows whose message concerns it, wrong or blocked. After an
// unrecognized card or a general failure the entered PIN stays for another try.
TEST(InitToken, ResultTable) {
  struct Case {
    CK_RV rv;
    TextId message;
    bool clearSoPin;
  };
  const Case cases[] = {
      {CKR_TOKEN_NOT_RECOGNIZED, TextId::kCardNotRecognized, false},
      {CKR_PIN_INCORRECT, TextId::kWrongSoPin, true},
      {CKR_PIN_INVALID, TextId::kWrongSoPin, true},
      {CKR_PIN_LEN_RANGE, TextId::kWrongSoPin, true},
      {CKR_PIN_EXPIRED, TextId::kSoPinBlocked, true},
      {CKR_PIN_LOCKED, TextId::kSoPinBlocked, true},
      {CKR_DEVICE_ERROR, TextId::kInitTokenFailed, false},
      {CKR_SESSION_EXISTS, TextId::kInitTokenFailed, false},
  };
  for (const Case& c : cases) {
    const tokra::InitTokenFailure failure = tokra::InitTokenFailureFor(c.rv);
    // Hexadecimal output lets a failing row be matched with the CKR_ constants, which the PKCS#11
    // headers define in that form.
    EXPECT_EQ(failure.message, c.message) << std::hex << c.rv;
    EXPECT_EQ(failure.clearSoPin, c.clearSoPin) << std::hex << c.rv;
  }
}

// A value enables OK only if it lies in 1 to 240 and differs from the current one: with 10 set, 11
// is accepted and 10 is not. Negative input is refused as well.
TEST(LoginTimer, OkFollowsChangesWithinOneTo240) {
  struct Case {
    int minutes;
    CK_BYTE current;
    bool enabled;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 0, true}, Case{240, 0, true}, Case{241, 0, false},
                        Case{10, 10, false}, Case{11, 10, true}, Case{-1, 0, false}}) {
    // CK_BYTE is an unsigned char and would print as a character, hence the conversion to int.
    EXPECT_EQ(tokra::TimerValueIsChange(c.minutes, c.current), c.enabled) << c.minutes << " " << int{c.current};
  }
  // Unchecking matters only while a time is set; with 0 there is nothing to switch off.
  EXPECT_TRUE(tokra::TimerUncheckIsChange(10));
  EXPECT_FALSE(tokra::TimerUncheckIsChange(0));
}

// A result of nullopt means nothing is to be written, either because the value is unchanged or
// because it is outside 1 to 240. Unchecked, the minutes are ignored, so even 500 gives 0.
TEST(LoginTimer, OkWritesTheValueOrZeroWhenUnchecked) {
  EXPECT_EQ(tokra::TimerValueToWrite(true, 20, 10), CK_BYTE{20});
  EXPECT_EQ(tokra::TimerValueToWrite(true, 10, 10), std::nullopt);
  EXPECT_EQ(tokra::TimerValueToWrite(true, 241, 10), std::nullopt);
  EXPECT_EQ(tokra::TimerValueToWrite(true, 0, 10), std::nullopt);
  EXPECT_EQ(tokra::TimerValueToWrite(false, 10, 10), CK_BYTE{0});
  EXPECT_EQ(tokra::TimerValueToWrite(false, 500, 10), CK_BYTE{0});
}

// The PIN error messages: by the result, and otherwise by the token's live flags.
struct PinErrorCase {
  tokra::PinOwner owner;
  CK_RV rv;
  std::optional<tokra::TokenFlagsRead> live;  // nothing: no module to ask
  const char* message;
  // True where the result alone does not settle the text and the live flags must be fetched.
  bool readsToken;
};

class PinErrorReport : public testing::TestWithParam<PinErrorCase> {};

TEST_P(PinErrorReport, MessageFromResultAndLiveFlags) {
  const PinErrorCase& c = GetParam();
  bool read = false;
  // The flags come through a callback, so the token is asked only when needed. The local `read`
  // records whether that happened, which the text alone could not show.
  const wxString text = tokra::PinErrorText(c.owner, c.rv, [&] {
    read = true;
    return c.live;
  });
  EXPECT_EQ(text.utf8_string(), c.message);
  EXPECT_EQ(read, c.readsToken);
}

using tokra::PinOwner;
using tokra::TokenFlagsRead;
constexpr PinOwner kUser = PinOwner::kUser;
constexpr PinOwner kSO = PinOwner::kSecurityOfficer;

// Several rows mix flags of both PINs to show that only the owner's count: a user with the final
// try left is told so although the SO PIN is locked. Locked outranks final try. If reading the
// flags failed, its code is appended in eight hex digits and the flags are ignored, so
// CKR_DEVICE_REMOVED gives [0x00000032] despite CKF_USER_PIN_LOCKED.
INSTANTIATE_TEST_SUITE_P(
    Cases, PinErrorReport,
    testing::Values(
        PinErrorCase{kUser, CKR_OK, TokenFlagsRead{}, "", false},
        PinErrorCase{kUser, CKR_USER_ALREADY_LOGGED_IN, TokenFlagsRead{}, "", false},
        PinErrorCase{kUser, CKR_PIN_LEN_RANGE, TokenFlagsRead{}, "The PIN is too long", false},
        PinErrorCase{kUser, CKR_PIN_LOCKED, TokenFlagsRead{}, "Token is blocked by User PIN.", false},
        PinErrorCase{kUser, CKR_TOKEN_NOT_RECOGNIZED, TokenFlagsRead{}, "Card not recognized", false},
        PinErrorCase{kUser, CKR_PIN_INCORRECT, std::nullopt, "", true},
        PinErrorCase{kUser, CKR_PIN_INCORRECT, TokenFlagsRead{CKR_OK, CKF_USER_PIN_LOCKED | CKF_USER_PIN_FINAL_TRY},
                     "Wrong PIN!\n\n The token is blocked.", true},
        PinErrorCase{kUser, CKR_PIN_INCORRECT, TokenFlagsRead{CKR_OK, CKF_USER_PIN_FINAL_TRY | CKF_SO_PIN_LOCKED},
                     "Wrong PIN\n\nThis is the LAST PIN attempt, if the PIN is still wrong, the token will be "
                     "blocked.",
                     true},
        PinErrorCase{kUser, CKR_PIN_INCORRECT, TokenFlagsRead{CKR_OK, CKF_USER_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY},
                     "Wrong PIN.", true},
        PinErrorCase{kUser, CKR_DEVICE_ERROR, TokenFlagsRead{CKR_DEVICE_REMOVED, CKF_USER_PIN_LOCKED},
                     "Wrong PIN. [0x00000032]", true},
        PinErrorCase{kSO, CKR_OK, TokenFlagsRead{}, "", false},
        PinErrorCase{kSO, CKR_USER_ALREADY_LOGGED_IN, TokenFlagsRead{}, "", false},
        PinErrorCase{kSO, CKR_PIN_LEN_RANGE, TokenFlagsRead{}, "SO PIN is too long!", false},
        PinErrorCase{kSO, CKR_PIN_LOCKED, TokenFlagsRead{}, "Token is blocked by SO PIN!", false},
        PinErrorCase{kSO, CKR_TOKEN_NOT_RECOGNIZED, TokenFlagsRead{}, "Card not recognized", false},
        PinErrorCase{kSO, CKR_PIN_INCORRECT, std::nullopt, "", true},
        PinErrorCase{kSO, CKR_PIN_INCORRECT, TokenFlagsRead{CKR_OK, CKF_SO_PIN_LOCKED | CKF_USER_PIN_LOCKED},
                     "Wrong SO PIN\n\nYour token is blocked by SO PIN!", true},
        PinErrorCase{kSO, CKR_PIN_INCORRECT, TokenFlagsRead{CKR_OK, CKF_SO_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED},
                     "Wrong SO PIN\n\n This is the LAST SO PIN attempt, if the PIN is still wrong, the token will "
                     "be blocked.",
                     true},
        PinErrorCase{kSO, CKR_PIN_INCORRECT, TokenFlagsRead{CKR_OK, CKF_USER_PIN_FINAL_TRY}, "Wrong SO PIN!", true},
        PinErrorCase{kSO, CKR_PIN_INCORRECT, TokenFlagsRead{CKR_GENERAL_ERROR, 0}, "Wrong SO PIN! [0x00000005]", true},
        PinErrorCase{kSO, 0x80000123, TokenFlagsRead{0x8000ABCD, 0}, "Wrong SO PIN! [0x8000abcd]", true}));

}  // namespace
