// SPDX-License-Identifier: Apache-2.0
// A token opened by the token layer alone, with the fixed test keys on its card.
#include "token_fixture.h"

#include <algorithm>

namespace p11_test {

// Brings up a token through the driver and token layers, with no PKCS#11 function list involved.
// Each host key is written to a card record and also registered in the key source under a private
// and a public handle naming that same record, so a result from the card can be checked against
// HostKey. The record numbers in both places must stay in step.
void TokenTest::SetUp() {
  tkr9k_test::EnableLibraryLogOnStderr();
  card.Set("keygen_ms", 0);
  ASSERT_TRUE(driver.Load());
  key1024 = TestKey(1024);
  key2048 = TestKey(2048);
  PutKeyOnCard(card, 0, key1024.get());
  PutKeyOnCard(card, 1, key2048.get());
  keys.Add(kPrivate1024, AsRsaKey(key1024.get(), CKO_PRIVATE_KEY, 0));
  keys.Add(kPublic1024, AsRsaKey(key1024.get(), CKO_PUBLIC_KEY, 0));
  keys.Add(kPrivate2048, AsRsaKey(key2048.get(), CKO_PRIVATE_KEY, 1));
  keys.Add(kPublic2048, AsRsaKey(key2048.get(), CKO_PUBLIC_KEY, 1));

  tkrvx::DeviceName name{};
  const std::vector<uint8_t> device = card.DeviceName();
  std::copy(device.begin(), device.end(), name.begin());
  token = tkrvx::Token::Open(driver, name);
  ASSERT_TRUE(token->Recognised());
  const CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
  ASSERT_EQ(token->Login(CKU_USER, pin, sizeof pin, false), CKR_OK);
  // Discards the commands spent on opening and login, so a test's first count covers only its own.
  card.TakeCommands();
}

// Taking the commands empties the log, including those that don't match, so two prefixes can't be
// counted over the same stretch by calling this twice.
size_t TokenTest::CommandsStartingWith(const std::string& prefix) {
  const std::vector<std::string> commands = card.TakeCommands();
  return static_cast<size_t>(std::count_if(commands.begin(), commands.end(),
                                           [&](const std::string& command) { return command.rfind(prefix, 0) == 0; }));
}

}  // namespace p11_test
