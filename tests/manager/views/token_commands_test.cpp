// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "views/item_data.h"
#include "views/token_commands.h"

namespace {

// Checks the rules that decide which token commands are enabled and which items get a context
// menu, as plain functions of item kind, registration and login, with no window. The four
// constants are the possible outcomes.
constexpr TokenCommandState kAllOff{};
// The values are positional, so reordering the fields of TokenCommandState would change what these
// constants mean without a compile error.
constexpr TokenCommandState kOnlyInit{false, false, false, false, true, false, false};
constexpr TokenCommandState kAllOn{true, true, true, true, true, true, true};
constexpr TokenCommandState kAllButLogin{true, false, true, true, true, true, true};

TEST(MenuRules, TokenCommandsPerSelection) {
  const struct {
    int kind;
    bool registered;
    bool loggedIn;
    TokenCommandState expected;
  } cases[] = {
      {kTokenItem, true, false, kAllOn},
      {kTokenItem, true, true, kAllButLogin},
      {kTokenItem, false, false, kAllOff},
      {kUnrecognisedTokenItem, true, false, kOnlyInit},
      {kUnrecognisedTokenItem, false, false, kAllOff},
      {kDataManagementItem, true, true, kAllOff},
      {kEmptySlotItem, true, false, kAllOff},
      {kNoItem, false, false, kAllOff},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokra::TokenCommandsFor(c.kind, c.registered, c.loggedIn), c.expected)
        << "kind " << c.kind << " registered " << c.registered << " logged in " << c.loggedIn;
  }
}

TEST(MenuRules, ContextMenuOnlyForTokenItems) {
  EXPECT_TRUE(tokra::HasTokenContextMenu(kTokenItem));
  EXPECT_TRUE(tokra::HasTokenContextMenu(kUnrecognisedTokenItem));
  // A data management item sits below a token but gets no token menu of its own.
  EXPECT_FALSE(tokra::HasTokenContextMenu(kDataManagementItem));
  EXPECT_FALSE(tokra::HasTokenContextMenu(kEmptySlotItem));
  EXPECT_FALSE(tokra::HasTokenContextMenu(kNoItem));
}

}  // namespace
