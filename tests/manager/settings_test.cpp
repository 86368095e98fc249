// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/manager_settings.h"
#include "temp_dir.h"

namespace {

std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

struct DecodeCase {
  std::string bytes;
  // The stored number, not a boolean: 2 is expected to come back as 2.
  uint32_t hide;
  uint32_t language;
};

TEST(ManagerSettings, DecodesLittleEndianFields) {
  const DecodeCase cases[] = {
      {Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0}), 0, 1033},
      {Bytes({1, 0, 0, 0, 0x04, 0x08, 0, 0}), 1, 2052},
      {Bytes({1, 0, 0, 0}), 1, 1033},                                // 4 bytes: language defaults
      {Bytes({0, 0, 0, 0, 0, 0, 0, 0}), 0, 1033},                    // language 0 reads as 1033
      {Bytes({2, 0, 0, 0, 0x04, 0x08, 0, 0, 0xAA, 0xBB}), 2, 2052},  // tail ignored
      {Bytes({0x01, 0x02}), 0, 1033},                                // too short: defaults
  };
  for (const DecodeCase& c : cases) {
    const std::vector<unsigned char> bytes(c.bytes.begin(), c.bytes.end());
    const ManagerSettings settings = DecodeSettings(bytes);
    EXPECT_EQ(settings.hideEmptySlots, c.hide) << testing::PrintToString(bytes);
    EXPECT_EQ(settings.languageId, c.language) << testing::PrintToString(bytes);
  }
}

TEST(ManagerSettings, EncodesEightLittleEndianBytes) {
  // The four bytes of the language all differ, so a wrong byte order would show.
  const auto bytes = EncodeSettings({1, 0x12345678});
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Bytes({1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));
}

TEST(SettingsFile, FirstReadCreatesTheDefaultRecord) {
  TempDir dir;
  SettingsFile file(dir.File("KeyvaneMgr.cfg"));
  const ManagerSettings settings = file.Read();
  EXPECT_EQ(settings.hideEmptySlots, 0u);
  EXPECT_EQ(settings.languageId, 1033u);
  EXPECT_EQ(dir.Read("KeyvaneMgr.cfg"), Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0}));
}

TEST(SettingsFile, WriteOverwritesTheHeadAndKeepsALongerTail) {
  TempDir dir;
  dir.Write("KeyvaneMgr.cfg", Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0, 'x', 'y'}));
  SettingsFile file(dir.File("KeyvaneMgr.cfg"));
  ManagerSettings settings = file.Read();
  settings.hideEmptySlots = 1;
  settings.languageId = 2052;
  ASSERT_TRUE(file.Write(settings));
  // Ten bytes before and ten after. A write that truncated the file would lose the last two.
  EXPECT_EQ(dir.Read("KeyvaneMgr.cfg"), Bytes({1, 0, 0, 0, 0x04, 0x08, 0, 0, 'x', 'y'}));
}

TEST(SettingsFile, UnwritableLocationFallsBackToDefaults) {
  SettingsFile file("/nonexistent-directory/KeyvaneMgr.cfg");
  // Read gives the defaults without reporting the failure. Only Write tells the caller that
  // nothing was stored.
  const ManagerSettings settings = file.Read();
  EXPECT_EQ(settings.languageId, 1033u);
  EXPECT_FALSE(file.Write(settings));
}

// The fixed folder as a normal user meets it: a place where nothing can be created, here
// below a regular file, which holds for root too.
std::string UncreatablePath(const TempDir& dir, const std::string& name) {
  dir.Write("a-file", "");
  return dir.File("a-file/" + name);
}

mode_t Mode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(SettingsFile, TheUsersFileTakesPrecedenceOnceItExists) {
  TempDir dir;
  dir.Write("KeyvaneMgr.cfg", Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0}));
  std::filesystem::create_directory(dir.File("user"));
  dir.Write("user/KeyvaneMgr.cfg", Bytes({1, 0, 0, 0, 0x04, 0x08, 0, 0}));
  SettingsFile file(dir.File("KeyvaneMgr.cfg"), dir.File("user/KeyvaneMgr.cfg"));
  const ManagerSettings settings = file.Read();
  EXPECT_EQ(settings.hideEmptySlots, 1u);
  EXPECT_EQ(settings.languageId, 2052u);
  ASSERT_TRUE(file.Write({0, 1033}));
  EXPECT_EQ(dir.Read("user/KeyvaneMgr.cfg"), Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0}));
  EXPECT_EQ(dir.Read("KeyvaneMgr.cfg"), Bytes({0, 0, 0, 0, 0x09, 0x04, 0, 0}));
}

TEST(SettingsFile, AChoiceTheFixedFolderCannotHoldIsSavedInTheUsersFolderAndReadAtTheNextStart) {
  TempDir dir;
  const std::string fixed = UncreatablePath(dir, "KeyvaneMgr.cfg");
  const std::string user = dir.File("config/tokradmin/KeyvaneMgr.cfg");
  {
    SettingsFile file(fixed, user);
    const ManagerSettings settings = file.Read();
    EXPECT_EQ(settings.languageId, 1033u);
    EXPECT_FALSE(std::filesystem::exists(dir.File("config")));  // nothing chosen, nothing written
    ASSERT_TRUE(file.Write({1, 2052}));
    EXPECT_EQ(file.writePath(), user);
  }
  EXPECT_EQ(dir.Read("config/tokradmin/KeyvaneMgr.cfg"), Bytes({1, 0, 0, 0, 0x04, 0x08, 0, 0}));
  EXPECT_EQ(Mode(dir.File("config")), 0700u);
  EXPECT_EQ(Mode(dir.File("config/tokradmin")), 0700u);
  SettingsFile restarted(fixed, user);
  const ManagerSettings settings = restarted.Read();
  EXPECT_EQ(settings.hideEmptySlots, 1u);
  EXPECT_EQ(settings.languageId, 2052u);
}

TEST(SettingsFile, ASettingsFolderThatCannotBeCreatedFailsTheWriteWithItsReason) {
  TempDir dir;
  const std::string user = UncreatablePath(dir, "tokradmin/KeyvaneMgr.cfg");
  SettingsFile file(UncreatablePath(dir, "KeyvaneMgr.cfg"), user);
  EXPECT_EQ(file.Read().languageId, 1033u);
  EXPECT_FALSE(file.Write({0, 2052}));
  EXPECT_EQ(file.writePath(), user);
  EXPECT_EQ(file.error(), ENOTDIR);
}

// Runs `body` with the rights of a normal user: in a child process that gives up root's
// rights where the tests run as root. Skips where that is refused.
void AsNormalUser(const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(77);
    body();
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become the user nobody (65534)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks of the normal user failed (see above)";
}

TEST(SettingsFile, AFixedFileThatMayOnlyBeReadGivesItsRecordAndTheUsersFileTakesTheChanges) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("vxsrv"));
  dir.Write("vxsrv/KeyvaneMgr.cfg", Bytes({1, 0, 0, 0, 0x04, 0x08, 0, 0}));
  std::filesystem::create_directory(dir.File("home"));
  // Root's folders as a normal user finds them; the user's own home is theirs.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.File("vxsrv").c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.File("vxsrv/KeyvaneMgr.cfg").c_str(), 0444), 0);
  if (geteuid() == 0) ASSERT_EQ(chown(dir.File("home").c_str(), 65534, 65534), 0);
  const std::string fixed = dir.File("vxsrv/KeyvaneMgr.cfg");
  const std::string user = dir.File("home/.config/tokradmin/KeyvaneMgr.cfg");
  AsNormalUser([&] {
    SettingsFile file(fixed, user);
    const ManagerSettings settings = file.Read();
    EXPECT_EQ(settings.hideEmptySlots, 1u);
    EXPECT_EQ(settings.languageId, 2052u);
    EXPECT_TRUE(file.Write({1, 1033}));
    SettingsFile restarted(fixed, user);
    EXPECT_EQ(restarted.Read().languageId, 1033u);
  });
  EXPECT_EQ(dir.Read("vxsrv/KeyvaneMgr.cfg"), Bytes({1, 0, 0, 0, 0x04, 0x08, 0, 0}));
  EXPECT_EQ(dir.Read("home/.config/tokradmin/KeyvaneMgr.cfg"), Bytes({1, 0, 0, 0, 0x09, 0x04, 0, 0}));
}

}  // namespace
