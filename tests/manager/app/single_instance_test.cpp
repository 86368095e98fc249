// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "app/single_instance.h"
#include "temp_dir.h"

namespace {

// Checks that a lock file lets one process at a time through check_single_on, and how OpenLockFile
// opens that file. The fixture tests work on a real file in a temporary directory: the test
// process calls first, and forked children play the second instance. The LockFileOpen tests
// replace the open call with a scripted function, so races between processes can be replayed step
// by step.
class SingleInstance : public testing::Test {
 protected:
  std::string LockFile() const { return dir.File(kLockFileName); }
  std::string OwnEntry() const { return std::to_string(getpid()) + "\n"; }
  TempDir dir;
};

// The lock answer of a second process.
int CheckFromChild(const std::string& directory) {
  // The child leaves with _exit, so it runs neither gtest's reporting nor the TempDir destructor,
  // which belong to the parent. The answer travels back as the exit status; a child ended by a
  // signal gives -1.
  const pid_t child = fork();
  if (child == 0) _exit(tokra::check_single_on(directory));
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SingleInstance, FirstInstanceWritesItsIdAndOpensTheFileToAll) {
  // Under this mask a file created with 0666 would end up as 0644, so the 0666 expected below
  // shows that the mode does not depend on the caller's umask.
  const mode_t previous = umask(022);
  ASSERT_EQ(tokra::check_single_on(dir.Path()), 0);
  umask(previous);
  EXPECT_EQ(dir.Read(kLockFileName), OwnEntry());
  struct stat status {};
  ASSERT_EQ(stat(LockFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666u);
}

TEST_F(SingleInstance, SecondInstanceIsToldAndLeavesTheFileAlone) {
  ASSERT_EQ(tokra::check_single_on(dir.Path()), 0);
  EXPECT_EQ(CheckFromChild(dir.Path()), 1);
  EXPECT_EQ(dir.Read(kLockFileName), OwnEntry());
}

TEST_F(SingleInstance, StaleLockFileDoesNotBlock) {
  // The old content is longer than the new entry, so a write that did not cut the file first would
  // leave a tail and fail the exact comparison.
  dir.Write(kLockFileName, "99999999\nleftover");
  ASSERT_EQ(tokra::check_single_on(dir.Path()), 0);
  EXPECT_EQ(dir.Read(kLockFileName), OwnEntry());
}

TEST_F(SingleInstance, RefusesToFollowASymbolicLink) {
  const std::string target = dir.File("elsewhere");
  std::filesystem::create_symlink(target, LockFile());
  // EXPECT_EXIT runs the call in a child process, because a refusal ends the process with status
  // 1. The link's target does not exist, so creating through the link would make it appear.
  EXPECT_EXIT(tokra::check_single_on(dir.Path()), testing::ExitedWithCode(1), "open in check_single_on\\(\\): ");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(SingleInstance, RefusesAFileThatIsNotRegular) {
  ASSERT_EQ(mkfifo(LockFile().c_str(), 0666), 0);
  EXPECT_EXIT(tokra::check_single_on(dir.Path()), testing::ExitedWithCode(1), "open in check_single_on\\(\\): ");
}

TEST_F(SingleInstance, UnusableDirectoryEndsWithTheOpenPrefix) {
  EXPECT_EXIT(tokra::check_single_on(dir.File("missing")), testing::ExitedWithCode(1),
              "open in check_single_on\\(\\): No such file or directory");
}

// The open sequence against a scripted file system: each call answers with the next
// result (a descriptor, or -errno).
struct OpenCall {
  bool create;
  bool exclusive;
  mode_t mode;
  bool operator==(const OpenCall&) const = default;
};

TEST(LockFileOpen, ExistingFilesAreNeverOpenedWithCreate) {
  const OpenCall plain{false, false, 0}, exclusive{true, true, 0666};
  const struct {
    const char* name;
    std::vector<int> answers;
    int expected;
    // The calls expected, in order. In the race case the plain open finds nothing, the exclusive
    // create meets EEXIST, and a second plain open returns 5.
    std::vector<OpenCall> calls;
  } cases[] = {
      {"file exists", {3}, 3, {plain}},
      {"file missing", {-ENOENT, 4}, 4, {plain, exclusive}},
      {"another instance creates it first", {-ENOENT, -EEXIST, 5}, 5, {plain, exclusive, plain}},
      {"not allowed to open", {-EACCES}, -1, {plain}},
      {"directory not writable", {-ENOENT, -EACCES}, -1, {plain, exclusive}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OpenCall> calls;
    std::size_t next = 0;
    const int fd = tokra::OpenLockFile("/lock", [&](const char*, int flags, mode_t mode) {
      EXPECT_NE(flags & O_NOFOLLOW, 0);
      calls.push_back({(flags & O_CREAT) != 0, (flags & O_EXCL) != 0, mode});
      // A call beyond the script gets EIO instead of reading past the vector, and the comparison
      // of the recorded calls then fails.
      const int answer = next < c.answers.size() ? c.answers[next++] : -EIO;
      if (answer >= 0) return answer;
      errno = -answer;
      return -1;
    });
    EXPECT_EQ(fd, c.expected);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(LockFileOpen, AFileThatKeepsVanishingEndsTheAttempts) {
  int calls = 0;
  const int fd = tokra::OpenLockFile("/lock", [&](const char*, int flags, mode_t) {
    ++calls;
    // Plain opens say the file is missing and exclusive creates say it exists, so no attempt can
    // succeed and only a limit on the retries ends the loop.
    errno = (flags & O_CREAT) != 0 ? EEXIST : ENOENT;
    return -1;
  });
  EXPECT_EQ(fd, -1);
  EXPECT_LT(calls, 100);
}

// Runs check_single_on as `uid` in a child process; its answer, or -1.
int CheckAsUser(const std::string& directory, uid_t uid) {
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first, since after setuid to an ordinary user setgid would be refused. Status
    // 99 keeps a failed switch apart from the answers 0 and 1.
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(99);
    _exit(tokra::check_single_on(directory));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A lock file left by one user in the sticky /tmp must not lock out the next user,
// whatever the machine's fs.protected_regular says.
TEST_F(SingleInstance, ALockFileOfAnotherUserDoesNotLockOutTheNext) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the two instances as two other users";
  ASSERT_EQ(chmod(dir.Path().c_str(), 01777), 0);
  constexpr uid_t kFirstUser = 65534, kSecondUser = 65533;
  ASSERT_EQ(CheckAsUser(dir.Path(), kFirstUser), 0);
  struct stat status {};
  ASSERT_EQ(stat(LockFile().c_str(), &status), 0);
  ASSERT_EQ(status.st_uid, kFirstUser);
  // The first child has ended, so only its file is left. The unchanged owner below shows that the
  // second user worked with that file and did not replace it.
  EXPECT_EQ(CheckAsUser(dir.Path(), kSecondUser), 0);
  EXPECT_EQ(stat(LockFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kFirstUser);
}

}  // namespace
