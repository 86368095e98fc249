// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/msglog.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

// Runs the message logger against a scratch directory that holds its configuration file and, once
// something is logged, its log file. Tests write a configuration, let a logger read it, send lines
// through a log point and then look at the file or at captured stderr. The early tests use private
// CMsgLog objects, while the position tests change the shared logger from get_msg_logger and must
// put it back. The configuration has to be on disk before it is read, and the environment root has
// to be set before that. The last tests check the hex dump, text trimming, recorded positions and
// the entry and exit text.
class MsgLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // directories.
    root_ = fs::temp_directory_path() / ("msglog-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "conf");
    logFile_ = root_ / "Keyvane.log";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes the file, replacing an earlier one, before the logger reads it. The stream is a
  // temporary, so it is closed and flushed by the end of its statement.
  std::unique_ptr<CMsgLog> Configured(const std::string& config) {
    std::ofstream(root_ / "conf" / "msglog.cfg") << config;
    auto log = std::make_unique<CMsgLog>(logFile_.string());
    log->SetEnvRoot(root_.c_str());
    EXPECT_TRUE(log->ReadConfigure());
    return log;
  }

  // What a library log point does, on a private logger.
  static void LogPoint(CMsgLog& log, unsigned long level, const char* text) {
    // The level check comes first because LogString receives no tag or level; both are set on the
    // logger beforehand. The text goes in as an argument of %s, so percent signs in it are not
    // taken as format directives.
    if (log.CheckTagLevel(kTkr9kLogTag, level)) {
      log.SetTagName(kTkr9kLogTag);
      log.SetLevel(level);
      log.LogString("%s", text);
    }
  }

  // A log file that does not exist yields an empty string, not an error.
  std::string LogFileText() const {
    std::ifstream in(logFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
  // SetUp does not create this file, so its presence shows that something opened it for logging.
  fs::path logFile_;
};

// The library's log point on a private logger: nothing is written while the
// configuration is missing, and each log point looks for it again.
TEST_F(MsgLogTest, MissingConfigurationWritesNothingAndKeepsErrno) {
  CMsgLog log(logFile_.string());
  log.SetEnvRoot(root_.c_str());
  EXPECT_FALSE(log.ReadConfigure());
  EXPECT_TRUE(log.NeedReadConfigure());

  // A failed attempt to open the configuration would normally change errno. Presetting a value
  // that a missing file does not produce makes such a change visible.
  errno = EACCES;
  msglog_WriteTo(log, kTkr9kLogTag, MSGLOG_LEVEL_ERROR, "InitPin failed!");
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(log.NeedReadConfigure());
  EXPECT_FALSE(fs::exists(logFile_));

  // ReadConfigure is not called again: the next log point must find the new file by itself.
  std::ofstream(root_ / "conf" / "msglog.cfg") << "LOG_TO_FILE\nTSP_TKR9K=error\n";
  errno = EACCES;
  msglog_WriteTo(log, kTkr9kLogTag, MSGLOG_LEVEL_ERROR, "VerifyPin failed! rv = 0x%x", 0x14);
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(log.NeedReadConfigure());
  EXPECT_THAT(LogFileText(), MatchesRegex(".*ERR: >> VerifyPin failed! rv = 0x14\n"));
}

TEST_F(MsgLogTest, TerminalTargetColoursWarningsAndErrorsAndSkipsInfo) {
  // Although the keyword says STDOUT, the terminal output goes to stderr, which is why stderr is
  // captured.
  auto log = Configured("LOG_TO_STDOUT\nTSP_TKR9K=warning\n");
  ::testing::internal::CaptureStderr();
  LogPoint(*log, MSGLOG_LEVEL_INFO, "info text");
  LogPoint(*log, MSGLOG_LEVEL_WARNING, "warning text");
  LogPoint(*log, MSGLOG_LEVEL_ERROR, "InitPin failed!");
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, Not(HasSubstr("info text")));
  // Escape codes 1;37;44 give bold white on blue for warnings, 1;33;41 bold yellow on red for
  // errors. The closing 0m must come before the newline.
  EXPECT_THAT(out, HasSubstr("\033[1;37;44m[TSP_TKR9K "));
  EXPECT_THAT(out, HasSubstr("] WRN: warning text\033[0m\n"));
  EXPECT_THAT(out, HasSubstr("\033[1;33;41m[TSP_TKR9K "));
  EXPECT_THAT(out, HasSubstr("] ERR: >> InitPin failed!\033[0m\n"));
}

TEST_F(MsgLogTest, FileLineFormat) {
  // Blanks around the equals sign are ignored and the level ends at the next blank, so this line
  // still means error.
  auto log = Configured("LOG_TO_FILE\nTSP_TKR9K = error # trailing words are dropped\n");
  LogPoint(*log, MSGLOG_LEVEL_ERROR, "InitPin failed!");
  EXPECT_THAT(LogFileText(), MatchesRegex("\\[TSP_TKR9K [0-9A-F]+-[0-9A-F]+\\] "
                                          "\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\] "
                                          "ERR: >> InitPin failed!\n"));
}

TEST_F(MsgLogTest, LongMessagesAreCutToTheLineBuffer) {
  auto log = Configured("LOG_TO_FILE\nTSP_TKR9K=info\n");
  LogPoint(*log, MSGLOG_LEVEL_ERROR, std::string(2000, 'x').c_str());
  // Prefix and text share the limit: 2000 characters shrink to a line of 511 plus one more for the
  // newline.
  EXPECT_EQ(LogFileText().size(), 511u + 1u);
}

// A configuration text with the lowest level it lets through for the library's tag.
struct LevelCase {
  const char* config;
  unsigned long written;  // lowest level that is written, 0 when none is
};

class MsgLogLevelTest : public MsgLogTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(MsgLogLevelTest, ResolvesTagLevel) {
  auto log = Configured(GetParam().config);
  for (unsigned long level : {MSGLOG_LEVEL_INFO, MSGLOG_LEVEL_WARNING, MSGLOG_LEVEL_ERROR}) {
    // Levels are compared as numbers, which relies on info being below warning and warning below
    // error.
    const bool expected = GetParam().written != 0 && level >= GetParam().written;
    EXPECT_EQ(log->CheckTagLevel(kTkr9kLogTag, level), expected) << GetParam().config << " level " << level;
  }
}

// A name that is no known level, such as debug, makes the tag fall back to the default level; if
// that is unknown too, nothing is written. Of two lines for one tag the later counts, and level
// names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(Configurations, MsgLogLevelTest,
                         ::testing::Values(LevelCase{"TSP_TKR9K=debug\nLOG_DEFAULT_LEVEL=error\n", MSGLOG_LEVEL_ERROR},
                                           LevelCase{"LOG_DEFAULT_LEVEL=debug\nTSP_TKR9K=bogus\n", 0},
                                           LevelCase{"TSP_TKR9K=info\nTSP_TKR9K=warning\n", MSGLOG_LEVEL_WARNING},
                                           LevelCase{"  \tTSP_TKR9K\t=\tinfo\n", MSGLOG_LEVEL_INFO},
                                           LevelCase{"# TSP_TKR9K=info\n; TSP_TKR9K=info\n", 0},
                                           LevelCase{"TSP_TKR9K=Error\n", 0}, LevelCase{"OTHER=info\n", 0}));

TEST_F(MsgLogTest, UndefinedTagsAreReportedOnlyWhenAsked) {
  auto quiet = Configured("LOG_TO_STDOUT\n");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(quiet->CheckTagLevel("OTHER", MSGLOG_LEVEL_ERROR));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // This overwrites the file that quiet has read; quiet is not used again after this point.
  auto loud = Configured("LOG_TO_STDOUT\nSHOW_UNDEFINED_TAGNAME\n");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(loud->CheckTagLevel("OTHER", MSGLOG_LEVEL_ERROR));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("WRN: Undefined tag: [OTHER]."));
}

TEST_F(MsgLogTest, KeywordsMustMatchTheWholeLine) {
  // A trailing blank or carriage return spoils a keyword, so neither target is switched on. The
  // tag itself is set to info, so the silence comes from the missing targets.
  auto log = Configured("LOG_TO_FILE \nLOG_TO_STDOUT\r\nTSP_TKR9K=info\n");
  ::testing::internal::CaptureStderr();
  LogPoint(*log, MSGLOG_LEVEL_ERROR, "nothing enabled");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(logFile_));
}

TEST_F(MsgLogTest, LogFileIsNotFollowedThroughASymbolicLink) {
  const fs::path victim = root_ / "victim";
  std::ofstream(victim) << "precious\n";
  // The link exists before the logger does, so the log point meets it on its first attempt to open
  // the file.
  fs::create_symlink(victim, logFile_);
  auto log = Configured("LOG_TO_FILE\nTSP_TKR9K=info\n");
  LogPoint(*log, MSGLOG_LEVEL_ERROR, "must not land");
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "precious\n");
}

TEST_F(MsgLogTest, LogFileWithASecondNameIsLeftAlone) {
  const fs::path other = root_ / "other";
  std::ofstream(other) << "";
  // A hard link is an ordinary file to open, unlike a symbolic link; what gives it away is a link
  // count above one.
  fs::create_hard_link(other, logFile_);
  auto log = Configured("LOG_TO_FILE\nTSP_TKR9K=info\n");
  LogPoint(*log, MSGLOG_LEVEL_ERROR, "must not land");
  EXPECT_EQ(fs::file_size(other), 0u);
}

// A FIFO planted at the log path must neither block the log point (no reader)
// nor receive the line (a reader waiting).
TEST_F(MsgLogTest, FifoAtTheLogPathNeitherBlocksNorReceives) {
  // Opening a FIFO for writing normally waits for a reader, so a plain open in the log point would
  // hang the test here.
  ASSERT_EQ(mkfifo(logFile_.c_str(), 0600), 0);
  auto log = Configured("LOG_TO_FILE\nTSP_TKR9K=info\n");
  LogPoint(*log, MSGLOG_LEVEL_ERROR, "nobody reads");
  // Opening for reading with O_NONBLOCK returns at once even without a writer.
  const int reader = open(logFile_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_NE(reader, -1);
  LogPoint(*log, MSGLOG_LEVEL_ERROR, "somebody reads");
  char buffer[64];
  // Both outcomes without data pass: 0 when no writer is connected, -1 when one is but has sent
  // nothing.
  EXPECT_LE(read(reader, buffer, sizeof buffer), 0);
  close(reader);
}

TEST(MsgLogDump, FullAndPartialRowsAlignTheCharacterColumn) {
  unsigned char bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>('A' + i);
  // An unprintable byte, shown as a dot in the character column.
  bytes[1] = 0x01;
  const std::string dump = msglog_BinaryToHexStr(bytes, 20);
  const size_t newline = dump.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string full = dump.substr(0, newline), partial = dump.substr(newline + 1);
  EXPECT_EQ(full, "    41 01 43 44 45 46 47 48 - 49 4A 4B 4C 4D 4E 4F 50     A.CDEFGHIJKLMNOP");
  // A full row's hex part is 50 characters wide: 16 bytes at three each plus two for the dash.
  // Four bytes use 12, and blanks fill the other 38.
  EXPECT_EQ(partial, "    51 52 53 54 " + std::string(50 - 12, ' ') + "    QRST");
  EXPECT_EQ(full.find("A.C"), partial.find("QRST"));

  const std::string nine = msglog_BinaryToHexStr(bytes, 9);
  // The ninth byte brings the dash with it, so just the bytes count here: 9 times 3 is 27 of 48,
  // leaving 21 blanks.
  EXPECT_EQ(nine, "    41 01 43 44 45 46 47 48 - 49 " + std::string(48 - 27, ' ') + "    A.CDEFGHI");
  EXPECT_EQ(msglog_BinaryToHexStr(nullptr, 5), "");
}

TEST(MsgLogText, RemoveSpaceChar) {
  // Mode 1 removes leading blanks and keeps the rest; mode 3 also drops what follows the first
  // word.
  EXPECT_EQ(msglog_RemoveSpaceChar(" \t TSP_TKR9K = error", 1), "TSP_TKR9K = error");
  EXPECT_EQ(msglog_RemoveSpaceChar(" \t error # comment", 3), "error");
  EXPECT_EQ(msglog_RemoveSpaceChar("   ", 3), "");
}

// Library code reporting errors through its one idiom; each records the line
// of its log point.
unsigned long g_checkLine = 0;
unsigned long g_tryLine = 0;

uint32_t RefusesItsArgument(bool refuse) {
  // The macro must stay on the very next line, otherwise the recorded number no longer matches the
  // log point.
  g_checkLine = __LINE__ + 1;
  // The condition states the failure: when it is true the macro logs and returns 4 from this
  // function.
  TKR9K_CHECK(refuse, 4u, "Invalid Param(%s).", "pKey");
  return 0;
}

uint32_t PassesTheResultOnWithALine(bool refuse) {
  g_tryLine = __LINE__ + 1;
  TKR9K_TRY(RefusesItsArgument(refuse), "cmd_Sign failed! rv = 0x%x");
  return 0;
}

uint32_t PassesTheResultOnSilently(bool refuse) {
  // Without a text the macro passes the 4 on and adds no log line, so the position stays that of
  // the refusal.
  TKR9K_TRY(RefusesItsArgument(refuse));
  return 0;
}

// The library's own logger, logging the library's tag to no target: the log
// point still records where it was.
class MsgLogPositionTest : public MsgLogTest {
 protected:
  // The base class goes first because it creates the directory the configuration is written to.
  void SetUp() override {
    MsgLogTest::SetUp();
    UseConfiguration("TSP_TKR9K=error\n");
  }
  void TearDown() override {
    // The logger outlives the test, so its tag is silenced and its root cleared while the
    // directory still exists.
    UseConfiguration("TSP_TKR9K=none\n");
    get_msg_logger()->SetEnvRoot("");
    MsgLogTest::TearDown();
  }
  void UseConfiguration(const std::string& config) {
    std::ofstream(root_ / "conf" / "msglog.cfg") << config;
    get_msg_logger()->SetEnvRoot(root_.c_str());
    ASSERT_TRUE(get_msg_logger()->ReadConfigure());
  }
  // PositionFile holds a function name in these tests, not a path.
  static std::pair<std::string, unsigned long> Position() {
    return {get_msg_logger()->PositionFile(), get_msg_logger()->PositionLine()};
  }
};

TEST_F(MsgLogPositionTest, ChecksAndPropagationRecordFunctionAndLine) {
  // A marker position: if it is still there after a successful call, no log point ran.
  get_msg_logger()->SetPosition("before", 1);
  EXPECT_EQ(PassesTheResultOnWithALine(false), 0u);
  EXPECT_EQ(Position(), std::make_pair(std::string("before"), 1ul)) << "success logs nothing";

  EXPECT_EQ(RefusesItsArgument(true), 4u);
  EXPECT_EQ(Position(), std::make_pair(std::string("RefusesItsArgument"), g_checkLine));

  // A propagating call with a text logs its own line after the refusal's.
  EXPECT_EQ(PassesTheResultOnWithALine(true), 4u);
  EXPECT_EQ(Position(), std::make_pair(std::string("PassesTheResultOnWithALine"), g_tryLine));

  // Without a text the refusal's own line is the last one.
  EXPECT_EQ(PassesTheResultOnSilently(true), 4u);
  EXPECT_EQ(Position(), std::make_pair(std::string("RefusesItsArgument"), g_checkLine));
}

TEST(MsgLogScope, RecordsEntryAndExit) {
  {
    // The constructor writes the entry text and the destructor the exit text into one global
    // buffer, so the inner block must end before the second check.
    CMsgLogFuncInOut scope("TSP_TKR9K", "TSPInitialize");
    EXPECT_STREQ(g_szFuncInOutInfo, "  >> Enter TSPInitialize");
  }
  EXPECT_STREQ(g_szFuncInOutInfo, "  << Leave TSPInitialize");
  { CMsgLogFuncInOut scope("TSP_TKR9K", ""); }
  // An empty function name is replaced by a fixed placeholder.
  EXPECT_STREQ(g_szFuncInOutInfo, "  << Leave Function_Name_Not_Define");
}

}  // namespace
