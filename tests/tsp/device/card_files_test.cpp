// SPDX-License-Identifier: Apache-2.0
// Data areas and the token label through the TSP entries.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "card_fixture.h"

namespace card_test {
namespace {

using FileTest = CardTest;

// Drives the token's data areas and its 32-byte label through TSP calls and checks both the
// results and the exact APDUs that reach the simulated card. Opening area 2 or 3 selects card file
// A001 or A002, while the label sits in A003, so the card's current selection is state that these
// operations share. The tests therefore put a label read or another user's step between opening
// and access and look for the SELECT that must come back. ClearTrace marks where the expected
// command list starts, and ReadCardFile looks into the simulator's state without sending the card
// anything.
struct ChunkCase {
  uint32_t offset;
  uint32_t length;
  std::vector<std::string> reads;  // READ BINARY commands in order
};

class ChunkTest : public CardTest, public ::testing::WithParamInterface<ChunkCase> {};

// Writes a pattern, derives the expected UPDATE BINARY commands from the listed READ BINARY ones,
// then reads the data back. One list serves both directions because reads and writes must be split
// at the same offsets.
TEST_P(ChunkTest, ReadsAndWritesIn224ByteChunks) {
  const ChunkCase& c = GetParam();
  StartInApp();
  _TSP_FILE_INFO info{};
  ASSERT_EQ(TSPOpenFile(m_handle, 2, &info), TR_OK);
  // Drops the SELECTs sent by the open, so that only the transfer's own commands are counted.
  ClearTrace();

  std::vector<uint8_t> written(c.length);
  // The bytes count up from 7 and wrap after 255. The pattern repeats every 256 bytes, not every
  // 224, so chunks differ: the second starts with 231 and the third with 199. A chunk that is
  // swapped or sent twice shows up.
  std::iota(written.begin(), written.end(), uint8_t{7});
  uint32_t length = c.length;
  ASSERT_EQ(TSPWriteBinary(m_handle, c.offset, &length, written.data()), TR_OK);
  std::vector<std::string> writes = Commands();
  // Must stop the test on a mismatch, because the loop below uses the index of a write to look up
  // c.reads.
  ASSERT_EQ(writes.size(), c.reads.size());
  size_t done = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    // UPDATE BINARY: same position as the read, Lc = count, then the data.
    const std::string header = "00D6" + c.reads[i].substr(4, 4) + c.reads[i].substr(8, 2);
    // For 00B001E0E0 the position is 01E0 and the count E0, so the expected write is 00D601E0E0
    // followed by 224 bytes, taken from where the previous chunk ended.
    const size_t count = std::stoul(c.reads[i].substr(8, 2), nullptr, 16);
    EXPECT_EQ(writes[i], header + Hex(written.data() + done, count));
    done += count;
  }

  ClearTrace();
  std::vector<uint8_t> read(c.length);
  length = c.length;
  ASSERT_EQ(TSPReadBinary(m_handle, c.offset, &length, read.data()), TR_OK);
  EXPECT_EQ(Commands(), c.reads);
  EXPECT_EQ(read, written);
  EXPECT_EQ(length, c.length);
}

// 500 bytes from 0x0100 split into 224 + 224 + 52, at 0x0100, 0x01E0 and 0x02C0, with 52 written
// as 34 in hex. The other cases are exactly one full chunk, a range that ends on the last byte of
// the 4096-byte area (0x0FF0 + 16 = 0x1000), and a single byte at an odd offset.
INSTANTIATE_TEST_SUITE_P(Positions, ChunkTest,
                         ::testing::Values(ChunkCase{0x0100, 500, {"00B00100E0", "00B001E0E0", "00B002C034"}},
                                           ChunkCase{0, 224, {"00B00000E0"}}, ChunkCase{0x0FF0, 16, {"00B00FF010"}},
                                           ChunkCase{5, 1, {"00B0000501"}}));

TEST_F(FileTest, OpenFileReportsAreaSizesAndRefusesOtherIndexes) {
  StartInApp();
  _TSP_FILE_INFO info{};
  EXPECT_EQ(TSPOpenFile(m_handle, 2, &info), TR_OK);
  EXPECT_EQ(info.ulFileSize, 4096u);
  // The trace was cleared by StartInApp, so both SELECTs of A001 belong to this one open.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"00A4000002A001", "00A4000002A001"}));
  // Indexes beside the valid 2 and 3 are turned down before anything is sent to the card.
  for (uint32_t index : {0u, 1u, 4u}) {
    ClearTrace();
    EXPECT_EQ(TSPOpenFile(m_handle, index, &info), TR_OPEN_FILE_FAILED) << index;
    EXPECT_TRUE(Commands().empty());
  }
}

// Walks through the required order: application first, then open, then read. Each call is tried
// too early once, and the final read shows that the earlier refusals leave the handle usable.
TEST_F(FileTest, ReadingNeedsAnOpenAreaAndTheApplication) {
  CreateToken(USBSIM_PERSONALISED);
  Open();
  uint8_t data[4];
  uint32_t length = sizeof data;
  _TSP_FILE_INFO info{};
  EXPECT_EQ(TSPOpenFile(m_handle, 2, &info), TR_OPEN_FILE_FAILED);
  EXPECT_EQ(TSPReadBinary(m_handle, 0, &length, data), TR_READ_FILE_FAILED);
  ASSERT_EQ(TSPChangeToPKIApp(m_handle), TR_OK);
  EXPECT_EQ(TSPReadBinary(m_handle, 0, &length, data), TR_READ_FILE_FAILED);  // nothing opened yet
  ASSERT_EQ(TSPOpenFile(m_handle, 2, &info), TR_OK);
  EXPECT_EQ(TSPReadBinary(m_handle, 0, &length, data), TR_OK);
}

// Opening area 3 succeeds without a login; it is the read that fails until the user PIN has been
// verified. The area is opened afresh after the login, so nothing is claimed here about an open
// made before it.
TEST_F(FileTest, PrivateAreaNeedsTheUserPin) {
  StartInApp();
  _TSP_FILE_INFO info{};
  ASSERT_EQ(TSPOpenFile(m_handle, 3, &info), TR_OK);
  uint8_t data[16];
  uint32_t length = sizeof data;
  EXPECT_EQ(TSPReadBinary(m_handle, 0, &length, data), TR_READ_FILE_FAILED);
  ASSERT_EQ(VerifyUserPin(kUserPin), TR_OK);
  ASSERT_EQ(TSPOpenFile(m_handle, 3, &info), TR_OK);
  EXPECT_EQ(TSPReadBinary(m_handle, 0, &length, data), TR_OK);
}

// Reading the label selects the label file; reads and writes of the opened
// area must not go there.
TEST_F(FileTest, AreaIsSelectedAgainAfterTheLabelWasRead) {
  StartInApp();
  _TSP_FILE_INFO info{};
  ASSERT_EQ(TSPOpenFile(m_handle, 2, &info), TR_OK);
  // Taken before the write, as the reference that shows a misdirected write into the label file.
  const std::vector<uint8_t> label = ReadCardFile(0xA003);
  std::vector<uint8_t> shown;
  ASSERT_EQ(Property(3, shown, 32), TR_OK);
  ClearTrace();

  const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  uint32_t length = sizeof data;
  ASSERT_EQ(TSPWriteBinary(m_handle, 0, &length, data), TR_OK);
  // The SELECT has to come first: without it the UPDATE BINARY would act on the label file, which
  // the property read left selected.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"00A4000002A001", "00D6000004DEADBEEF"}));
  EXPECT_EQ(ReadCardFile(0xA003), label);
  EXPECT_EQ(Hex(ReadCardFile(0xA001).data(), 4), "DEADBEEF");

  ASSERT_EQ(Property(3, shown, 32), TR_OK);
  ClearTrace();
  uint8_t back[4] = {};
  ASSERT_EQ(TSPReadBinary(m_handle, 0, &length, back), TR_OK);
  ASSERT_EQ(TSPReadBinary(m_handle, 0, &length, back), TR_OK);
  // Two reads but one SELECT: the first read restores the selection and the second relies on it.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"00A4000002A001", "00B0000004", "00B0000004"}));
  EXPECT_EQ(Hex(back, sizeof back), "DEADBEEF");
}

// What another user of the token does between this handle's OpenFile(2) and
// each of its writes and reads, through a handle of its own.
enum class OtherStep {
  kOpensArea3,
  kDrawsRandomNumbers,
  kSelectsRaw,    // a SELECT of area 3 through TSPDirectCmd
  kAsksPinState,  // a VERIFY without data through TSPDirectCmd
};

// One row of the table: who acts, what they do, and whether this handle must then select its area
// again.
struct OtherUserCase {
  const char* name;
  bool ownProcess;  // a process of its own rather than a handle beside this one
  OtherStep step;
  bool selects;  // whether the step changes the card's selection
};

// Lets a second user act on the same token, either through a handle in this process or from a
// forked child. The child case matters because this process cannot learn of the other's selection
// from its own memory.
class OtherUserTest : public CardTest, public ::testing::WithParamInterface<OtherUserCase> {
 protected:
  // The other user's step, through m_other or in a forked process.
  void OtherUserStep() {
    const OtherUserCase& c = GetParam();
    if (!c.ownProcess) {
      EXPECT_TRUE(Step(m_other, c.step));
      return;
    }
    // The child starts with a copy of this process, m_handle included, but works only through a
    // handle it opens itself.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      const TSP_HANDLE own = OpenAnother();
      // The child reports through its exit code, as a failed expectation recorded there would
      // never reach the parent's results. That is why Step returns a bool instead of asserting.
      const bool ok = own != nullptr && Step(own, c.step) && TSPFinalize(own) == TR_OK;
      // _exit leaves without exit handlers or the fixture's TearDown, so the child does not
      // finalize the handle it inherited from the parent or go on running tests.
      _exit(ok ? 0 : 1);
    }
    int status = -1;
    // Waiting makes sure that the step is finished before the caller goes on to its own write or
    // read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // Carries out one step on the given handle and tells whether it worked. It uses no member state,
  // so the same code serves m_other and the child's own handle.
  static bool Step(TSP_HANDLE handle, OtherStep step) {
    _TSP_FILE_INFO info{};
    uint8_t answer[258];
    // Eight bytes are what a single GET CHALLENGE delivers.
    uint32_t length = 8;
    switch (step) {
      case OtherStep::kOpensArea3: return TSPChangeToPKIApp(handle) == TR_OK && TSPOpenFile(handle, 3, &info) == TR_OK;
      case OtherStep::kDrawsRandomNumbers: return TSPGenRandom(handle, &length, answer) == TR_OK;
      case OtherStep::kSelectsRaw: return Raw(handle, {0x00, 0xA4, 0x00, 0x00, 0x02, 0xA0, 0x02}, answer);
      case OtherStep::kAsksPinState: return Raw(handle, {0x00, 0x20, 0x00, 0x00}, answer);
    }
    // Reached only by a value outside the enumeration, as each named step returns above.
    return false;
  }
  // A raw command that the card answers, whatever its status.
  static bool Raw(TSP_HANDLE handle, std::vector<uint8_t> command, uint8_t (&answer)[258]) {
    // Room for 256 data bytes and the two status bytes. An answer of fewer than two bytes carries
    // no status and counts as a failure.
    uint32_t length = sizeof answer;
    return TSPDirectCmd(handle, command.data(), static_cast<uint32_t>(command.size()), answer, &length) == TR_OK &&
           length >= 2;
  }

  // Stays null in the cases with a process of their own, where the child opens and finalizes its
  // handle itself.
  TSP_HANDLE m_other = nullptr;
};

// The card's selection is the card's, not the handle's: a write through this
// handle must not land in the area another user opened since, and a read
// must not come from there. Where nothing else was selected, no SELECT is added.
TEST_P(OtherUserTest, ReadAndWriteActOnTheAreaThisHandleOpened) {
  StartInApp();
  ASSERT_EQ(VerifyUserPin(kUserPin), TR_OK);  // the card's; lets a misdirected write reach area 3
  // Opened before this handle opens area 2, so that from there on the step alone can disturb the
  // selection.
  if (!GetParam().ownProcess) m_other = OpenAnother();
  const std::vector<uint8_t> privateArea = ReadCardFile(0xA002);
  _TSP_FILE_INFO info{};
  ASSERT_EQ(TSPOpenFile(m_handle, 2, &info), TR_OK);
  // A step that moves the selection must cost exactly one SELECT of A001, and one that leaves it
  // alone must cost none. Always selecting would fail the second kind of case, never selecting the
  // first.
  const std::vector<std::string> reselect =
      GetParam().selects ? std::vector<std::string>{"00A4000002A001"} : std::vector<std::string>{};

  OtherUserStep();
  // Comes after the step, so the other user's commands are not mistaken for this handle's.
  ClearTrace();
  const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  uint32_t length = sizeof data;
  ASSERT_EQ(TSPWriteBinary(m_handle, 0, &length, data), TR_OK);
  std::vector<std::string> expected = reselect;
  expected.push_back("00D6000004DEADBEEF");
  EXPECT_EQ(Commands(), expected);
  EXPECT_EQ(Hex(ReadCardFile(0xA001).data(), 4), "DEADBEEF");
  // With the PIN verified, the card would have accepted a write into area 3, so unchanged content
  // shows that the write went to the right place.
  EXPECT_EQ(ReadCardFile(0xA002), privateArea);

  // The step is repeated because the write has put the selection back on A001; without it the read
  // would prove nothing.
  OtherUserStep();
  ClearTrace();
  uint8_t back[4] = {};
  ASSERT_EQ(TSPReadBinary(m_handle, 0, &length, back), TR_OK);
  expected = reselect;
  expected.push_back("00B0000004");
  EXPECT_EQ(Commands(), expected);
  EXPECT_EQ(Hex(back, sizeof back), "DEADBEEF");
  // TearDown finalizes only m_handle, so the second handle has to be closed here.
  if (m_other != nullptr) EXPECT_EQ(TSPFinalize(m_other), TR_OK);
}

// The generator at the end puts the row's name into the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(
    Users, OtherUserTest,
    ::testing::Values(OtherUserCase{"HandleOpensArea3", false, OtherStep::kOpensArea3, true},
                      OtherUserCase{"ProcessOpensArea3", true, OtherStep::kOpensArea3, true},
                      OtherUserCase{"HandleDrawsRandomNumbers", false, OtherStep::kDrawsRandomNumbers, false},
                      OtherUserCase{"ProcessDrawsRandomNumbers", true, OtherStep::kDrawsRandomNumbers, false},
                      OtherUserCase{"HandleSelectsRaw", false, OtherStep::kSelectsRaw, true},
                      OtherUserCase{"ProcessAsksPinStateRaw", true, OtherStep::kAsksPinState, false},
                      OtherUserCase{"HandleAsksPinStateRaw", false, OtherStep::kAsksPinState, false}),
    [](const ::testing::TestParamInfo<OtherUserCase>& info) { return info.param.name; });

struct LabelCase {
  std::string given;   // 32 bytes handed to TSPSetProperty
  std::string stored;  // card file content
  std::string shown;   // property 3
};

class LabelTest : public CardTest, public ::testing::WithParamInterface<LabelCase> {};

// Checks the label in both forms: as the card file holds it, padded with zeros, and as property 3
// returns it, padded with blanks.
TEST_P(LabelTest, StoredZeroPaddedShownBlankPadded) {
  const LabelCase& c = GetParam();
  StartInApp();
  ASSERT_EQ(c.given.size(), 32u);
  ASSERT_EQ(TSPSetProperty(m_handle, 3, reinterpret_cast<const uint8_t*>(c.given.data()), 32), TR_OK);
  const std::vector<uint8_t> file = ReadCardFile(0xA003);
  // Both strings are built with their lengths, so the comparison covers all 32 bytes and does not
  // stop at the first zero.
  EXPECT_EQ(std::string(file.begin(), file.end()), c.stored);

  std::vector<uint8_t> label;
  ASSERT_EQ(Property(3, label, 32), TR_OK);
  EXPECT_EQ(std::string(label.begin(), label.end()), c.shown);
}

// The first zero ends the label: "Hello", a zero and 26 times 'x' is stored as "Hello" with 27
// zeros, so the tail is not kept. A label of 32 characters has no terminator and no padding, and
// one of zeros alone is shown as 32 blanks.
INSTANTIATE_TEST_SUITE_P(
    Labels, LabelTest,
    ::testing::Values(LabelCase{std::string("ABC") + std::string(29, '\0'), std::string("ABC") + std::string(29, '\0'),
                                "ABC" + std::string(29, ' ')},
                      LabelCase{std::string("Hello") + std::string(1, '\0') + std::string(26, 'x'),
                                std::string("Hello") + std::string(27, '\0'), "Hello" + std::string(27, ' ')},
                      LabelCase{std::string(32, 'L'), std::string(32, 'L'), std::string(32, 'L')},
                      LabelCase{std::string(32, '\0'), std::string(32, '\0'), std::string(32, ' ')}));

TEST_F(FileTest, LabelSizeMustBeExactly32) {
  StartInApp();
  // Longer than any size passed below, so that even the size 33 stays within the buffer.
  const std::string label(40, 'A');
  for (uint32_t size : {31u, 33u, 0u}) {
    EXPECT_EQ(TSPSetProperty(m_handle, 3, reinterpret_cast<const uint8_t*>(label.data()), size), TR_ARGUMENTS_BAD);
  }
  // The size is right here, so the refusal is about property 4, which cannot be set this way.
  EXPECT_EQ(TSPSetProperty(m_handle, 4, reinterpret_cast<const uint8_t*>(label.data()), 32), TR_ARGUMENTS_BAD);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(FileTest, LabelNeedsTheApplication) {
  CreateToken(USBSIM_PERSONALISED);
  Open();
  std::vector<uint8_t> label;
  EXPECT_EQ(Property(3, label, 32), TR_APP_NOT_SELECTED);
  // The text has exactly 32 characters, which rules out the size as the reason for the refusal.
  EXPECT_EQ(TSPSetProperty(m_handle, 3, reinterpret_cast<const uint8_t*>("0123456789abcdef0123456789abcdef"), 32),
            TR_APP_NOT_SELECTED);
}

TEST_F(FileTest, OffsetsEndWhereTheCardReadsShortFileIdentifiers) {
  // A 40000-byte area: READ BINARY cannot name offsets from 8000 on (bit 8 of P1
  // selects a file by short identifier instead), so the card refuses them.
  usbsim_personalisation options{};
  options.public_size = 40000;
  CreateToken(USBSIM_PERSONALISED, &options);
  Open();
  ASSERT_EQ(TSPChangeToPKIApp(m_handle), TR_OK);
  _TSP_FILE_INFO info{};
  ASSERT_EQ(TSPOpenFile(m_handle, 2, &info), TR_OK);
  ASSERT_EQ(info.ulFileSize, 40000u);
  std::vector<uint8_t> data(448);
  uint32_t length = 224;
  // 0x7F20 + 224 = 0x8000, so this read ends on the last offset that can still be named.
  EXPECT_EQ(TSPReadBinary(m_handle, 0x7F20, &length, data.data()), TR_OK);
  ClearTrace();
  length = 448;
  // The same start with twice the length needs a second chunk at 0x8000. The card refuses that
  // one, and the whole read fails although the first chunk had been delivered.
  EXPECT_EQ(TSPReadBinary(m_handle, 0x7F20, &length, data.data()), TR_READ_FILE_FAILED);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"00B07F20E0", "00B08000E0"}));
}

}  // namespace
}  // namespace card_test
