#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/single_instance.h"
#include "support/temp_dir.h"

namespace {

class SingleInstance : public testing::Test {
 protected:
  std::string LockFile() const { return dir.File(kLockFileName); }
  // The expected content is the id of the process that calls this, so it has to be called in the
  // process that took the lock.
  std::string OwnEntry() const { return std::to_string(getpid()) + "\n"; }
  TempDir dir;
};

// The lock answer of a second process.
int CheckFromChild(const std::string& directory) {
  const pid_t child = fork();
  // _exit skips the exit handlers and the stdio buffers that the child copied from the test
  // process.
  if (child == 0) _exit(check_single_on(directory));
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SingleInstance, FirstInstanceWritesItsIdAndOpensTheFileToAll) {
  // With this mask a file created with mode 0666 ends up as 0644. The 0666 expected below
  // therefore needs the mode to be set after creation. The old mask is restored for later tests.
  const mode_t previous = umask(022);
  ASSERT_EQ(check_single_on(dir.path()), 0);
  umask(previous);
  EXPECT_EQ(dir.Read(kLockFileName), OwnEntry());
  struct stat status {};
  ASSERT_EQ(stat(LockFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666u);
}

TEST_F(SingleInstance, SecondInstanceIsToldAndLeavesTheFileAlone) {
  ASSERT_EQ(check_single_on(dir.path()), 0);
  EXPECT_EQ(CheckFromChild(dir.path()), 1);
  EXPECT_EQ(dir.Read(kLockFileName), OwnEntry());
}

TEST_F(SingleInstance, StaleLockFileDoesNotBlock) {
  // The old content is longer than a process id line, so leftover text would remain unless the
  // file is cut. No process holds the lock, so the file's existence must not count.
  dir.Write(kLockFileName, "99999999\nleftover");
  ASSERT_EQ(check_single_on(dir.path()), 0);
  EXPECT_EQ(dir.Read(kLockFileName), OwnEntry());
}

TEST_F(SingleInstance, RefusesToFollowASymbolicLink) {
  const std::string target = dir.File("elsewhere");
  // The link points to nothing. An open that followed it and created the file would make the
  // target, which the last check rules out.
  std::filesystem::create_symlink(target, LockFile());
  EXPECT_EXIT(check_single_on(dir.path()), testing::ExitedWithCode(1), "open in check_single_on\\(\\): ");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(SingleInstance, RefusesAFileThatIsNotRegular) {
  // A named pipe at the lock path ends with the same exit code and message prefix as an open that
  // fails.
  ASSERT_EQ(mkfifo(LockFile().c_str(), 0666), 0);
  EXPECT_EXIT(check_single_on(dir.path()), testing::ExitedWithCode(1), "open in check_single_on\\(\\): ");
}

TEST_F(SingleInstance, UnusableDirectoryEndsWithTheOpenPrefix) {
  EXPECT_EXIT(check_single_on(dir.File("missing")), testing::ExitedWithCode(1),
              "open in check_single_on\\(\\): No such file or directory");
}

}  // namespace
