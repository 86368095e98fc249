// SPDX-License-Identifier: Apache-2.0
// A module's view of one token: open, raw commands, removal, locking, close.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interface/tkr9ktsp.h"
#include "virtual_token.h"

using tkr9k_test::Bytes;
using tkr9k_test::Hex;
using tkr9k_test::VirtualToken;

namespace {

class TspSession : public ::testing::Test {
 protected:
  void SetUp() override { tkr9k_test::EnableLibraryLogOnStderr(); }

  uint32_t Initialize(TSP_HANDLE* handle) {
    const std::vector<uint8_t> name = token.DeviceName();
    return TSPInitialize(handle, 0, name.data(), static_cast<uint32_t>(name.size()));
  }

  // TSPDirectCmd with a 258-byte response buffer; returns the response in hex.
  uint32_t Direct(TSP_HANDLE handle, const std::string& command, std::string& response) {
    const std::vector<uint8_t> bytes = Bytes(command);
    uint8_t buffer[TSP_DIRECT_RESPONSE_MAX];
    // Goes in as the capacity of the buffer and comes back as the length of the response.
    uint32_t len = sizeof buffer;
    const uint32_t rv = TSPDirectCmd(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), buffer, &len);
    // Cleared on failure so that a test cannot go on to compare the text of an earlier response.
    response = rv == TR_OK ? Hex(buffer, len) : "";
    return rv;
  }

  // With handle holding the token's lock and child (a forked process) at
  // work: writes P to the journal once the child waits for the lock or has
  // ended without waiting, unlocks, and returns the journal after the child
  // ended with status 0, where it wrote C.
  std::string JournalAfterQueuedChild(pid_t child, TSP_HANDLE handle, const std::string& journal) {
    const auto childEnded = [child] {
      siginfo_t info{};
      return waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
    };
    tkr9k_test::WaitUntil([&] { return token.LockWaiters() == 1 || childEnded(); });
    std::ofstream(journal, std::ios::app) << "P";
    EXPECT_EQ(TSPUnlockToken(handle), TR_OK);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(journal);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  VirtualToken token;
};

}  // namespace

// Walks through a whole session in the order the card needs: select the application, select a file
// in it, then read from the selected file.
TEST_F(TspSession, OpenSendRawCommandsAndClose) {
  TSP_HANDLE handle = nullptr;
  ASSERT_EQ(Initialize(&handle), TR_OK);
  ASSERT_NE(handle, nullptr);

  std::string response;
  EXPECT_EQ(Direct(handle, "0084000008", response), TR_OK);
  // Eight random bytes and the two status bytes make 10 bytes, or 20 hex digits, so the status
  // starts at digit 16.
  EXPECT_EQ(response.size(), 20u);
  EXPECT_EQ(response.substr(16), "9000");
  EXPECT_EQ(Direct(handle, "00A4040010A0000000038698070300000000000000", response), TR_OK);
  EXPECT_EQ(response.substr(response.size() - 4), "9000");
  EXPECT_EQ(Direct(handle, "00A4000002A003", response), TR_OK);
  EXPECT_EQ(Direct(handle, "00B0000020", response), TR_OK);
  // The read asks for 0x20 bytes: 9 for the name and 23 zero bytes, which are the 46 zero digits.
  EXPECT_EQ(response, Hex(Bytes("546F6B726139303030")) + std::string(46, '0') + "9000");  // "Tokra9000", zero-padded

  uint32_t needed = 0;
  // With a null buffer the call reports the largest possible response, 256 data bytes and 2 status
  // bytes, without needing a command.
  EXPECT_EQ(TSPDirectCmd(handle, nullptr, 0, nullptr, &needed), TR_OK);
  EXPECT_EQ(needed, 258u);

  EXPECT_EQ(TSPFinalize(handle), TR_OK);
  // Closing removes the handle from lookup, so both a command and a second close report a missing
  // token.
  EXPECT_EQ(Direct(handle, "0084000008", response), TR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(TSPFinalize(handle), TR_TOKEN_NOT_PRESENT);
}

TEST_F(TspSession, FailedInitializeLeavesNoHandle) {
  const std::vector<uint8_t> unknown = {'0', '0', '9'};
  // The variable's own address serves as a marker that no successful open would return. Finding it
  // unchanged below proves that none of the failed calls wrote to it.
  TSP_HANDLE handle = &handle;
  EXPECT_EQ(TSPInitialize(&handle, 0, unknown.data(), 3), TR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(TSPInitialize(&handle, 0, nullptr, 3), TR_ARGUMENTS_BAD);
  // The library describes its token with an 18-byte ATR, so one of 16 bytes is found but not
  // recognised.
  token.Set("atr_length", 16);
  EXPECT_EQ(Initialize(&handle), TR_TOKEN_NOT_RECOGNIZED);
  EXPECT_EQ(handle, &handle);
  const std::vector<uint8_t> name = token.DeviceName();
  // The shortened ATR is still in force, so this result also shows that the null check comes
  // before the token is examined.
  EXPECT_EQ(TSPInitialize(nullptr, 0, name.data(), static_cast<uint32_t>(name.size())), TR_ARGUMENTS_BAD);
}

// Modules pass the name in a fixed buffer padded with zero bytes.
TEST_F(TspSession, ZeroPaddedNameMatchesOtherTrailingBytesDoNot) {
  std::vector<uint8_t> name = token.DeviceName();
  name.resize(64, 0);
  TSP_HANDLE handle = nullptr;
  ASSERT_EQ(TSPInitialize(&handle, 0, name.data(), static_cast<uint32_t>(name.size())), TR_OK);
  EXPECT_EQ(TSPFinalize(handle), TR_OK);
  // Index 40 has to fall in the padding, so the test relies on a device name of at most 40 bytes.
  name[40] = 'x';
  EXPECT_EQ(TSPInitialize(&handle, 0, name.data(), static_cast<uint32_t>(name.size())), TR_TOKEN_NOT_PRESENT);
}

// Removal does not invalidate the handle: the command fails with a device error, not as an unknown
// handle, and the handle must still be finalised.
TEST_F(TspSession, RemovedTokenFailsTheNextCommand) {
  TSP_HANDLE handle = nullptr;
  ASSERT_EQ(Initialize(&handle), TR_OK);
  std::string response;
  ASSERT_EQ(Direct(handle, "0084000008", response), TR_OK);
  ASSERT_EQ(usbsim_remove_token(token.StatePath().c_str()), 0);
  EXPECT_EQ(Direct(handle, "0084000008", response), TR_DEVICE_ERROR);
  EXPECT_EQ(TSPFinalize(handle), TR_OK);
}

// A lock that was not recursive would block on the second call. Each lock is paired with its own
// unlock.
TEST_F(TspSession, LockIsRecursiveForItsThread) {
  TSP_HANDLE handle = nullptr;
  ASSERT_EQ(Initialize(&handle), TR_OK);
  EXPECT_EQ(TSPLockToken(handle), TR_OK);
  EXPECT_EQ(TSPLockToken(handle), TR_OK);
  EXPECT_EQ(TSPUnlockToken(handle), TR_OK);
  EXPECT_EQ(TSPUnlockToken(handle), TR_OK);
  EXPECT_EQ(TSPFinalize(handle), TR_OK);
}

// The parent holds the token's lock while a child process asks for it; the
// child may write only after the parent has written and unlocked.
TEST_F(TspSession, LockExcludesAnotherProcess) {
  TempDir dir;
  const std::string journal = dir.Path() + "/journal";
  TSP_HANDLE handle = nullptr;
  ASSERT_EQ(Initialize(&handle), TR_OK);

  // The child opens first, then the parent locks.
  int ready[2];
  int locked[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(locked), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    TSP_HANDLE own = nullptr;
    const int status = [&] {
      if (Initialize(&own) != TR_OK) return 2;
      if (write(ready[1], "r", 1) != 1) return 3;
      char go = 0;
      if (read(locked[0], &go, 1) != 1) return 5;
      if (TSPLockToken(own) != TR_OK) return 4;
      std::ofstream(journal, std::ios::app) << "C";
      TSPUnlockToken(own);
      TSPFinalize(own);
      return 0;
    }();
    _exit(status);
  }
  char signal = 0;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  ASSERT_EQ(TSPLockToken(handle), TR_OK);
  ASSERT_EQ(write(locked[1], "l", 1), 1);
  EXPECT_EQ(JournalAfterQueuedChild(child, handle, journal), "PC");
  for (const int fd : {ready[0], ready[1], locked[0], locked[1]}) close(fd);
  EXPECT_EQ(TSPFinalize(handle), TR_OK);
}

// Another process may hold the token's lock for a long sequence; opening
// reads the answer-to-reset between that sequence's exchanges instead of
// waiting for its end.
TEST_F(TspSession, OpeningDoesNotWaitForAnotherProcessesLock) {
  TempDir dir;
  const std::string journal = dir.Path() + "/journal";
  TSP_HANDLE handle = nullptr;
  ASSERT_EQ(Initialize(&handle), TR_OK);
  ASSERT_EQ(TSPLockToken(handle), TR_OK);

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    TSP_HANDLE own = nullptr;
    const uint32_t rv = Initialize(&own);
    std::ofstream(journal, std::ios::app) << "C";
    if (rv == TR_OK) TSPFinalize(own);
    _exit(rv == TR_OK ? 0 : 2);
  }
  EXPECT_EQ(JournalAfterQueuedChild(child, handle, journal), "CP");
  EXPECT_EQ(TSPFinalize(handle), TR_OK);
}

// Every token on the buses, in bus order, each name usable as it is by
// TSPInitialize; other devices and pulled tokens are left out.
TEST_F(TspSession, ListTokensNamesEveryTokenOnTheBuses) {
  VirtualToken second(USBSIM_PERSONALISED, "007");
  VirtualToken pulled;
  ASSERT_EQ(usbsim_attach_device(token.Bus().c_str(), "004", 0x1234, 0x0401), 0);
  ASSERT_EQ(usbsim_remove_token(pulled.StatePath().c_str()), 0);

  uint32_t count = 0;
  EXPECT_EQ(TSPListTokens(nullptr, &count), TR_OK);
  EXPECT_EQ(count, 2u);
  uint8_t names[2 * TSP_DEVICE_NAME_SIZE];
  count = 1;
  EXPECT_EQ(TSPListTokens(names, &count), TR_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(TSPListTokens(names, nullptr), TR_ARGUMENTS_BAD);

  ASSERT_EQ(TSPListTokens(names, &count), TR_OK);
  ASSERT_EQ(count, 2u);
  const VirtualToken* expected[] = {&token, &second};
  for (size_t i = 0; i < 2; ++i) {
    std::vector<uint8_t> name = expected[i]->DeviceName();
    name.resize(TSP_DEVICE_NAME_SIZE, 0);
    EXPECT_EQ(Hex(names + i * TSP_DEVICE_NAME_SIZE, TSP_DEVICE_NAME_SIZE), Hex(name)) << i;
    TSP_HANDLE handle = nullptr;
    ASSERT_EQ(TSPInitialize(&handle, 0, names + i * TSP_DEVICE_NAME_SIZE, TSP_DEVICE_NAME_SIZE), TR_OK);
    EXPECT_EQ(TSPFinalize(handle), TR_OK);
  }
}
